/*
 * Opens an offscreen GLX pbuffer and context for tests and reads its pixels back. The constructor
 * picks a configuration, creates both objects and makes them current, stopping at the first step
 * that fails with a message in Native::error, which IsValid consults. The pixel reads and state
 * queries act on whichever context is current on the calling thread, so MakeCurrent has to come
 * before them after a ReleaseCurrent. KeepGLDriverLoaded stands apart: it works on the modules
 * loaded in the process, not on a context.
 */
#include "view/GLTestContext.h"

#include <GL/glx.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

/// The process's one connection; closing it while Mesa still holds per-display state crashes
/// some drivers, so it stays open until exit.
Display* SharedDisplay(std::string& error)
{
    // The initialiser runs once, so a failed open is remembered as null and later calls report the
    // same error without trying again.
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        error = "cannot open the X display (run under xvfb-run)";
    }
    return display;
}

}  // namespace

// Holding the handles here keeps Xlib and its macros, such as None and True, out of the header.
// Null or 0 marks a handle that was not created.
struct GLTestContext::Native
{
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    std::string error;
};

GLTestContext::GLTestContext(int contextWidth, int contextHeight)
    : native(std::make_unique<Native>()), width(contextWidth), height(contextHeight)
{
    Native& n = *native;
    n.display = SharedDisplay(n.error);
    if (n.display == nullptr)
    {
        return;
    }
    // Name and value pairs closed by None. The colour and depth sizes are minimums, so the chosen
    // configuration may have more bits.
    const int attributes[] = {GLX_DRAWABLE_TYPE,
                              GLX_PBUFFER_BIT,
                              GLX_RENDER_TYPE,
                              GLX_RGBA_BIT,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_DEPTH_SIZE,
                              24,
                              None};
    int count = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(n.display, DefaultScreen(n.display), attributes, &count);
    if (configs == nullptr || count == 0)
    {
        n.error = "no GLX frame-buffer configuration with pbuffers, RGBA8 and depth";
        if (configs != nullptr)
        {
            XFree(configs);
        }
        return;
    }
    const GLXFBConfig config = configs[0];
    // Frees only the array; the configuration handle copied above stays usable.
    XFree(configs);
    const int pbufferAttributes[] = {
        GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True, None};
    n.pbuffer = glXCreatePbuffer(n.display, config, pbufferAttributes);
    n.context = glXCreateNewContext(n.display, config, GLX_RGBA_TYPE, nullptr, True);
    // One of the two may exist here. It is not freed on this path, because the object still counts
    // as constructed and its destructor destroys whichever handle is set.
    if (n.pbuffer == 0 || n.context == nullptr)
    {
        n.error = "cannot create the GLX pbuffer or context";
        return;
    }
    if (!MakeCurrent())
    {
        n.error = "cannot make the GLX context current";
        return;
    }
    glViewport(0, 0, width, height);
}

GLTestContext::~GLTestContext()
{
    Native& n = *native;
    if (n.display == nullptr)
    {
        return;
    }
    // GLX puts off destroying a context that is still current, so it is detached first. Another
    // context that is current is left alone.
    if (glXGetCurrentContext() == n.context)
    {
        glXMakeContextCurrent(n.display, None, None, nullptr);
    }
    if (n.context != nullptr)
    {
        glXDestroyContext(n.display, n.context);
    }
    if (n.pbuffer != 0)
    {
        glXDestroyPbuffer(n.display, n.pbuffer);
    }
    // The shared display is not closed, so this sends the destroy requests and waits until the
    // server has handled them.
    XSync(n.display, False);
}

bool GLTestContext::IsValid() const
{
    return native->error.empty() && native->context != nullptr && native->pbuffer != 0;
}

const std::string& GLTestContext::Error() const
{
    return native->error;
}

bool GLTestContext::MakeCurrent()
{
    Native& n = *native;
    if (n.display == nullptr || n.context == nullptr || n.pbuffer == 0)
    {
        return false;
    }
    // The pbuffer is both draw and read drawable, so glReadPixels sees what was drawn.
    return glXMakeContextCurrent(n.display, n.pbuffer, n.pbuffer, n.context) == True;
}

void GLTestContext::ReleaseCurrent()
{
    if (native->display != nullptr)
    {
        glXMakeContextCurrent(native->display, None, None, nullptr);
    }
}

std::vector<unsigned char> GLTestContext::ReadPixels() const
{
    glFinish();
    std::vector<unsigned char> bottomUp(std::size_t(width) * height * 4);
    // Saves the caller's pack settings, since the tight packing set below is needed only for this
    // read.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPopClientAttrib();
    // glReadPixels returns the bottom row first; flip to rows from the top.
    std::vector<unsigned char> topDown(bottomUp.size());
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
    {
        // With height 64, y = 0 copies source row 63, whose end is the end of the buffer.
        std::copy(bottomUp.begin() + std::ptrdiff_t((height - 1 - y) * row),
                  bottomUp.begin() + std::ptrdiff_t((height - y) * row),
                  topDown.begin() + std::ptrdiff_t(y * row));
    }
    return topDown;
}

GLPixel GLTestContext::PixelAt(int x, int y) const
{
    glFinish();
    unsigned char rgba[4] = {0, 0, 0, 0};
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom: y = 0 at height 64 reads row 63.
    glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPopClientAttrib();
    return GLPixel{rgba[0], rgba[1], rgba[2], rgba[3]};
}

bool GLTestContext::SavePPM(const std::string& path) const
{
    const std::vector<unsigned char> rgba = ReadPixels();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
    {
        // PPM has no alpha, so three bytes of each four are written.
        std::fwrite(&rgba[i], 1, 3, file);
    }
    return std::fclose(file) == 0;
}

GLint GLTestContext::GetInteger(GLenum pname)
{
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

std::vector<GLfloat> GLTestContext::GetFloats(GLenum pname, int count)
{
    // Large enough for any matrix query.
    std::vector<GLfloat> values(std::size_t(count < 16 ? 16 : count), 0.0f);
    glGetFloatv(pname, values.data());
    // Drops the padding again: a count of 4 queries into 16 floats and returns 4.
    values.resize(std::size_t(count));
    return values;
}

std::vector<GLenum> GLTestContext::TakeErrors()
{
    std::vector<GLenum> errors;
    // Reading an error clears it. The cap of 32 ends the loop even where glGetError keeps
    // reporting one, as it can without a current context.
    for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 32; e = glGetError())
    {
        errors.push_back(e);
    }
    return errors;
}

void KeepGLDriverLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            const std::string module = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (module.find("_dri.so") != std::string::npos ||
                module.find("libgallium") != std::string::npos)
            {
                static_cast<std::vector<std::string>*>(data)->push_back(module);
            }
            // Zero continues the walk; another value would end it at this module.
            return 0;
        },
        &drivers);
    // Reopening with RTLD_NODELETE marks the module as never to be unloaded; the handle is not
    // closed on purpose.
    for (const std::string& module : drivers)
    {
        // RTLD_NOLOAD finds only modules that are already mapped, so nothing new is loaded.
        dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

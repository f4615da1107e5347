#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

/// One RGBA pixel of the colour buffer.
struct GLPixel
{
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;

    bool operator==(const GLPixel& other) const
    {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
};

/// An offscreen OpenGL context on the X display (a GLX pbuffer with RGBA8 and a depth buffer),
/// current on the calling thread while the object lives. The X display named by DISPLAY is
/// opened once per process and kept; run the tests under xvfb-run.
class GLTestContext
{
public:
    /// Opens a width x height context and makes it current; IsValid tells whether it worked and
    /// Error why not.
    explicit GLTestContext(int width = 64, int height = 64);
    ~GLTestContext();

    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;

    bool IsValid() const;
    const std::string& Error() const;
    int Width() const { return width; }
    int Height() const { return height; }

    /// Makes this context current again.
    bool MakeCurrent();
    /// Leaves the thread with no current context, for the paths that must not issue GL calls.
    void ReleaseCurrent();

    /// The colour buffer as RGBA bytes, rows from the top of the image (the window system's
    /// convention, not glReadPixels' bottom-up one); glFinish first.
    std::vector<unsigned char> ReadPixels() const;
    /// Pixel at column x from the left, row y from the top.
    GLPixel PixelAt(int x, int y) const;
    /// Writes ReadPixels as a binary PPM, for looking at a failing image.
    bool SavePPM(const std::string& path) const;

    /// Shorthands for state queries.
    static GLint GetInteger(GLenum pname);
    static std::vector<GLfloat> GetFloats(GLenum pname, int count);
    /// GL errors raised since the last call, in the order GL reports them.
    static std::vector<GLenum> TakeErrors();

private:
    struct Native;
    std::unique_ptr<Native> native;
    int width;
    int height;
};

/// Keeps the loaded GL driver modules mapped until the process ends. freeglut closes its X
/// display in an exit handler, which unloads the driver before LeakSanitizer looks; leaks inside
/// the driver would then be reported against an unknown module that no suppression can name.
/// Call it once a GLUT window (and so the driver) exists.
void KeepGLDriverLoaded();

/// Fixture: a fresh 64 x 64 context per test, so no GL state leaks from one test into the next.
/// A context that cannot be opened fails the test (no silent skip).
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<GLTestContext>(ContextWidth(), ContextHeight());
        ASSERT_TRUE(context->IsValid()) << context->Error();
    }
    void TearDown() override { context.reset(); }

    /// Sizes of the context; override in a derived fixture for another size.
    virtual int ContextWidth() const { return 64; }
    virtual int ContextHeight() const { return 64; }

    std::unique_ptr<GLTestContext> context;
};

#include "view/GLTexture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/GLContext.h"

namespace
{

unsigned int PadToPowerOfTwo(unsigned int side)
{
    unsigned int padded = 1;
    while (padded < side)
    {
        padded *= 2;
    }
    return padded;
}

/// Enlargement of one side by its padding; infinite for an empty side.
float PaddingRatio(unsigned int padded, unsigned int side)
{
    return side == 0 ? std::numeric_limits<float>::infinity() : float(padded) / float(side);
}

/// Components GL reads per pixel for a pixel format; the widest case for formats not listed.
std::size_t ComponentsOf(unsigned int pixelFormat)
{
    switch (pixelFormat)
    {
        case GL_RED:
        case GL_GREEN:
        case GL_BLUE:
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_COLOR_INDEX:
            return 1;
        case GL_LUMINANCE_ALPHA:
            return 2;
        case GL_RGB:
            return 3;
        default:
            return 4;
    }
}

/// The bytes to hand to glTexSubImage2D: the stored image itself when GL's current unpack state
/// reads it as stored (tightly packed rows, one after the other), otherwise a copy laid out the
/// way that state reads it, each row of width x bytesPerPixel bytes at the start of its aligned
/// row, the rest zero.
const unsigned char* UploadSource(const std::vector<unsigned char>& pixels, unsigned int width,
                                  unsigned int height, unsigned int bytesPerPixel,
                                  unsigned int pixelFormat, std::vector<unsigned char>& layout)
{
    if (width == 0 || height == 0)
    {
        return pixels.data();
    }
    GLint alignment = 4;
    GLint rowLength = 0;
    GLint skipRows = 0;
    GLint skipPixels = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    const std::size_t components = ComponentsOf(pixelFormat);
    const std::size_t rowPixels = rowLength > 0 ? std::size_t(rowLength) : width;
    const std::size_t align = alignment > 0 ? std::size_t(alignment) : 1;
    const std::size_t stride = (rowPixels * components + align - 1) / align * align;
    const std::size_t storedRow = std::size_t(width) * bytesPerPixel;
    const std::size_t first = std::size_t(skipRows) * stride + std::size_t(skipPixels) * components;
    const std::size_t readRow = std::size_t(width) * components;
    if (first == 0 && stride == storedRow && readRow == storedRow &&
        pixels.size() >= stride * height)
    {
        return pixels.data();
    }
    layout.assign(first + std::size_t(height - 1) * stride + std::max(readRow, stride), 0);
    const std::size_t copied = std::min(storedRow, readRow);
    for (std::size_t i = 0; i < height && (i + 1) * storedRow <= pixels.size(); ++i)
    {
        std::copy(pixels.begin() + std::ptrdiff_t(i * storedRow),
                  pixels.begin() + std::ptrdiff_t(i * storedRow + copied),
                  layout.begin() + std::ptrdiff_t(first + i * stride));
    }
    return layout.data();
}

/// Deletes a texture name at once when a context is current, else keeps it for the next upload.
void DropName(unsigned int& name, unsigned int& pendingName)
{
    if (name != 0)
    {
        // Deleting without a current context is undefined, so the deletion waits for the next
        // upload, which always runs with one.
        if (HasCurrentGLContext())
        {
            const GLuint doomed = name;
            glDeleteTextures(1, &doomed);
        }
        else
        {
            pendingName = name;
        }
    }
    name = 0;
}

}  // namespace

GLTexture::GLTexture()
    : target(GL_TEXTURE_2D), envMode(GL_MODULATE), filter(GL_LINEAR), wrap(GL_CLAMP)
{
}

GLTexture::~GLTexture()
{
    Release();
}

void GLTexture::SetParameters(unsigned int textureTarget, int textureFilter, int textureWrap)
{
    target = textureTarget;
    filter = textureFilter;
    wrap = textureWrap;
}

void GLTexture::SetImage(unsigned int imageWidth, unsigned int imageHeight,
                         const std::vector<unsigned char>& imagePixels, unsigned int pixelFormat)
{
    DropName(name, pendingName);
    width = imageWidth;
    height = imageHeight;
    pixels = imagePixels;
    paddedWidth = PadToPowerOfTwo(width);
    paddedHeight = PadToPowerOfTwo(height);
    // NOTE: an empty side has an infinite ratio, so the scale follows the other side, and is 0
    // when both are empty.
    scale = 1.0f / std::min(PaddingRatio(paddedWidth, width), PaddingRatio(paddedHeight, height));
    format = pixelFormat;
    const std::uint64_t pixelCount = std::uint64_t(width) * height;
    bytesPerPixel = pixelCount == 0 ? 0 : unsigned(pixels.size() / pixelCount);
}

void GLTexture::SetBorderAlpha(unsigned char alpha)
{
    if (bytesPerPixel == 0)
    {
        return;
    }
    const auto setLastByte = [&](unsigned int i, unsigned int j)
    { pixels[(std::size_t(i) * width + j) * bytesPerPixel + bytesPerPixel - 1] = alpha; };
    for (unsigned int j = 0; j < width; ++j)
    {
        setLastByte(0, j);
        setLastByte(height - 1, j);
    }
    for (unsigned int i = 1; i + 1 < height; ++i)
    {
        setLastByte(i, 0);
        setLastByte(i, width - 1);
    }
}

unsigned int GLTexture::GetName()
{
    if (name != 0)
    {
        return name;
    }
    // GL reads the image by the format and the current unpack state, not by what the image
    // holds: RGB rows that are not a multiple of the alignment, a format wider than the pixels,
    // or pixels freed by Release would be read skewed and past their end. Such an image goes
    // through a copy in the layout GL reads.
    std::vector<unsigned char> layout;
    const unsigned char* source =
        UploadSource(pixels, width, height, bytesPerPixel, format, layout);
    if (pendingName != 0)
    {
        const GLuint doomed = pendingName;
        glDeleteTextures(1, &doomed);
        pendingName = 0;
    }
    GLuint created = 0;
    glGenTextures(1, &created);
    name = created;
    glEnable(target);
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexImage2D(target, 0, GLint(format), GLsizei(paddedWidth), GLsizei(paddedHeight), 0, format,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(target, 0, GLint((paddedWidth - width) / 2), GLint((paddedHeight - height) / 2),
                    GLsizei(width), GLsizei(height), format, GL_UNSIGNED_BYTE, source);
    glBindTexture(target, 0);
    glDisable(target);
    return name;
}

void GLTexture::Enable()
{
    const GLuint bound = GetName();
    if (bound == 0)
    {
        return;
    }
    glEnable(target);
    glBindTexture(target, bound);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // Maps 0..1 onto the centred image; the z factor 0 drops the r coordinate.
    glTranslatef(0.5f, 0.5f, 0.0f);
    glScalef(scale, scale, 0.0f);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    glPopAttrib();
}

void GLTexture::Disable()
{
    glBindTexture(target, 0);
    glDisable(target);
    glPushAttrib(GL_TRANSFORM_BIT);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();
}

void GLTexture::Release()
{
    DropName(name, pendingName);
    std::vector<unsigned char>().swap(pixels);
}

void MakeCheckerboard(int size, int square, std::vector<unsigned char>& pixels, bool withAlpha)
{
    pixels.clear();
    if (size <= 0)
    {
        return;
    }
    // A square below 1 would divide by zero; it is taken as 1.
    const int side = std::max(square, 1);
    pixels.reserve(std::size_t(size) * std::size_t(size) * (withAlpha ? 4 : 3));
    for (int i = 0; i < size; ++i)
    {
        for (int j = 0; j < size; ++j)
        {
            const unsigned char v = ((i / side) % 2 == (j / side) % 2) ? 255 : 0;
            pixels.push_back(v);
            pixels.push_back(v);
            pixels.push_back(v);
            if (withAlpha)
            {
                pixels.push_back(255);
            }
        }
    }
}

#pragma once

#include <vector>

/// One RGB or RGBA byte image, uploaded lazily into a power-of-two GL texture with the image
/// centred; Enable installs the texture matrix that maps 0..1 onto the image. GL enumerants and
/// names are passed as their plain integer types (GLenum, GLuint, GLint).
class GLTexture
{
public:
    /// No GL call.
    GLTexture();
    /// Runs Release.
    ~GLTexture();

    GLTexture(const GLTexture&) = delete;
    GLTexture& operator=(const GLTexture&) = delete;

    /// Stored only; takes effect at the next upload. No GL call.
    void SetParameters(unsigned int textureTarget, int textureFilter, int textureWrap);
    /// Copies the image (rows of width pixels, row 0 first); drops any GL name first. Needs no
    /// GL context.
    void SetImage(unsigned int imageWidth, unsigned int imageHeight,
                  const std::vector<unsigned char>& imagePixels, unsigned int pixelFormat);
    /// Sets the last byte of every pixel of the outermost ring; the stored image only.
    void SetBorderAlpha(unsigned char alpha);
    /// The GL name, creating and uploading the texture object at the first call. Needs a current
    /// GL context.
    unsigned int GetName();
    /// Binds the texture and pushes the centring texture matrix.
    void Enable();
    /// Unbinds the texture and pops the matrix pushed by Enable.
    void Disable();
    /// Deletes the GL name (or defers the deletion when no GL context is current) and frees the
    /// pixels.
    void Release();

    unsigned int name = 0;
    unsigned int pendingName = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int bytesPerPixel = 0;
    std::vector<unsigned char> pixels;
    unsigned int paddedWidth = 0;
    unsigned int paddedHeight = 0;
    float scale = 1.0f;
    unsigned int format = 0;
    unsigned int target;
    int envMode;
    int filter;
    int wrap;
};

/// Fills pixels with a size x size black and white checkerboard of square x square squares,
/// pixel (0, 0) white; RGB, or RGBA with alpha 255 when withAlpha.
void MakeCheckerboard(int size, int square, std::vector<unsigned char>& pixels, bool withAlpha);

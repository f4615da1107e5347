#include "view/GLTexture.h"

#include <GL/gl.h>

GLTexture::GLTexture() : target(GL_TEXTURE_2D), envMode(GL_MODULATE), filter(GL_LINEAR), wrap(GL_CLAMP) {}
GLTexture::~GLTexture() { Release(); }
void GLTexture::SetParameters(unsigned int, int, int) {}
void GLTexture::SetImage(unsigned int, unsigned int, const std::vector<unsigned char>&, unsigned int) {}
void GLTexture::SetBorderAlpha(unsigned char) {}
unsigned int GLTexture::GetName() { return 0; }
void GLTexture::Enable() {}
void GLTexture::Disable() {}
void GLTexture::Release() {}
void MakeCheckerboard(int, int, std::vector<unsigned char>& pixels, bool) { pixels.clear(); }

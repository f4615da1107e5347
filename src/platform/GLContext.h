#pragma once

/// True when the calling thread has a current OpenGL context (GLX); needs no display of its own.
bool HasCurrentGLContext();

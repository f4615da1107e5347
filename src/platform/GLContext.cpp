/*
 * Reports whether GLX has a context bound to the calling thread.
 */
#include "platform/GLContext.h"

#include <GL/glx.h>

bool HasCurrentGLContext()
{
    return glXGetCurrentContext() != nullptr;
}

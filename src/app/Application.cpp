#include "app/Application.h"

#include <GL/freeglut.h>

#include "app/DecalMesh.h"
#include "view/Camera.h"

HeldModifiers ReadModifiers(int glutModifiers)
{
    HeldModifiers held;
    held.alt = glutModifiers == GLUT_ACTIVE_ALT;
    held.ctrl = glutModifiers == GLUT_ACTIVE_CTRL;
    held.shift = glutModifiers == GLUT_ACTIVE_SHIFT;
    return held;
}

DragMode ChooseDragMode(const HeldModifiers& held, int button, int state)
{
    const bool down = state == GLUT_DOWN;
    const bool left = button == GLUT_LEFT_BUTTON && down;
    const bool middle = button == GLUT_MIDDLE_BUTTON && down;
    const bool right = button == GLUT_RIGHT_BUTTON && down;

    if (held.alt)
    {
        if (right)
        {
            return DragDolly;
        }
        if (left)
        {
            return DragOrbit;
        }
        if (middle)
        {
            return DragPan;
        }
        return DragNone;
    }
    if (!left)
    {
        return DragNone;
    }
    if (held.shift)
    {
        return DragRotate;
    }
    if (held.ctrl)
    {
        return DragScale;
    }
    return DragMoveCenter;
}

float AspectRatio(int width, int height, float previous)
{
    if (width <= 0 || height <= 0)
    {
        return previous;
    }
    return static_cast<float>(width) / static_cast<float>(height);
}

float DragScaleFactor(float dx, float dy)
{
    return 1.0f + (dx - dy) * 0.005f;
}

float DragRotationAngle(float dx, float dy)
{
    return (dx + dy) * -0.005f;
}

bool ApplyDrag(DragMode mode, float dx, float dy, const LocalFrame* hit, Camera& camera,
               DecalMesh& scene)
{
    switch (mode)
    {
        case DragDolly:
            camera.Dolly((dx - dy) * 0.01f);
            return true;
        case DragOrbit:
            camera.OrbitAboutUp(dx * -0.01f);
            camera.OrbitAboutSide(dy * 0.01f);
            return true;
        case DragPan:
            camera.PanSide(dx * 0.01f);
            camera.PanUp(dy * 0.01f);
            return true;
        case DragMoveCenter:
            if (hit != nullptr)
            {
                scene.MoveCenter(*hit);
            }
            return true;
        case DragScale:
            scene.ScaleRadius(DragScaleFactor(dx, dy));
            return true;
        case DragRotate:
            scene.RotateFrame(DragRotationAngle(dx, dy));
            return true;
        case DragNone:
            break;
    }
    return false;
}

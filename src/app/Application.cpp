/*
 * Turns GLUT input into changes of the camera and the decal, and sets up the initial view and
 * lighting. On a button event, ReadModifiers feeds ChooseDragMode; the caller keeps the resulting
 * mode and passes it to ApplyDrag with each motion event. No state is kept here between calls: the
 * functions work on their arguments and, for the set-up, on the current GL context.
 */
#include "app/Application.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include "app/DecalMesh.h"
#include "view/Camera.h"

HeldModifiers ReadModifiers(int glutModifiers)
{
    HeldModifiers held;
    // GLUT combines held keys as bits, so Shift (1) with Ctrl (2) arrives as 3 and equals none of
    // the constants. A left press then moves the centre, just as with no key held.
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

    // Alt is tested first and this branch always returns, so a camera gesture cannot fall through
    // to the decal modes below.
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
    // Both sides are cast before dividing: 800 by 600 gives 1.333, where integer division would
    // give 1.
    return static_cast<float>(width) / static_cast<float>(height);
}

float DragScaleFactor(float dx, float dy)
{
    // Window y grows downward, hence the minus: 20 pixels right and 20 up is 1 + 40 * 0.005 = 1.2.
    // The factor applies to one event, so successive events multiply.
    return 1.0f + (dx - dy) * 0.005f;
}

float DragRotationAngle(float dx, float dy)
{
    // A move of 100 pixels right gives -0.5 radians; equal moves right and up cancel out.
    return (dx + dy) * -0.005f;
}

bool ApplyRadiusKey(unsigned char key, DecalMesh& scene)
{
    switch (key)
    {
        case '+':
            // The two keys are not exact inverses: '+' followed by '-' leaves 1.1 * 0.9 = 0.99 of
            // the radius.
            scene.ScaleRadius(1.1f);
            return true;
        case '-':
            scene.ScaleRadius(0.9f);
            return true;
        default:
            return false;
    }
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
            // The decal goes to the hit itself, so dx and dy play no part. Off the surface it
            // stays where it is, yet the event still counts as handled.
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

void SetUpViewAndLights(Camera& camera)
{
    const Wm4::Vector3f eye(0.0f, 0.0f, 4.0f);
    const Wm4::Vector3f target(0.0f, 0.0f, 0.0f);
    camera.LookAt(eye, Wm4::Vector3f(-1.0f, 0.0f, 0.0f), Wm4::Vector3f(0.0f, 1.0f, 0.0f), target);

    glEnable(GL_COLOR_MATERIAL);
    // Ambient and diffuse reflection follow glColor from here on, so only the specular part and
    // shininess are set as material below.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);

    const GLfloat ambientModel[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientModel);

    // The distance is 4, which puts the lights at (-8, 4, 4) and (8, 4, 4).
    const float d = (eye - target).Length();
    const GLfloat noAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat specular[4] = {0.25f, 0.25f, 0.25f, 1.0f};

    glEnable(GL_LIGHT0);
    const GLfloat position0[4] = {-2.0f * d, d, d, 1.0f};
    const GLfloat diffuse0[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, noAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);

    glEnable(GL_LIGHT1);
    const GLfloat position1[4] = {2.0f * d, d, d, 1.0f};
    const GLfloat diffuse1[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    // Ambient light comes from the light model alone, so it does not grow with the number of
    // lights.
    glLightfv(GL_LIGHT1, GL_AMBIENT, noAmbient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
    // Set for both lights because GL's defaults differ: white for light 0, black for the others.
    glLightfv(GL_LIGHT1, GL_SPECULAR, specular);

    const GLfloat materialSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 40.0f);
}

std::string DisplayArgument(int argc, const char* const* argv)
{
    std::string name;
    // Stopping one short of the end ignores a final "-display" that has no value. The inner ++i
    // steps over the value, so it is not itself read as an option.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::string(argv[i]) == "-display")
        {
            name = argv[++i];
        }
    }
    return name;
}

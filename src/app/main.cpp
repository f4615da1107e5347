#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "app/DecalMesh.h"
#include "geometry/LocalFrame.h"
#include "kit/Ray3.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"
#include "platform/FileDialog.h"
#include "platform/GtkSession.h"
#include "view/Camera.h"

// The user interface's state. The scene is built before main, so the start-up mesh can be
// loaded before any window or GL context exists; it is destroyed by the exit handlers.
static DecalMesh scene;
// Created by InitGL and deliberately never deleted: it lives until the process ends.
static Camera* camera = nullptr;
static DragMode dragMode = DragNone;
// 0: the 3D view; 1: the 3D view with the parameter view over its lower left corner; 2: the
// parameter view alone.
static int displayMode = 0;
static bool wireframe = false;
static Wm4::Vector2f lastMouse(0.0f, 0.0f);
// Kept for a window squashed to no width or height, where width / height means nothing.
static float aspectRatio = 1.0f;

static const char* const OBJ_FILTER_NAME = "OBJ Files (*.obj)";
static const char* const ALL_FILTER_NAME = "All Files (*.*)";

static FileDialogOptions MeshDialogOptions(FileDialogMode mode, const std::string& initialName)
{
    FileDialogOptions options;
    options.mode = mode;
    options.defaultExtension = "obj";
    options.initialName = initialName;
    options.filters = {{OBJ_FILTER_NAME, "*.obj"}, {ALL_FILTER_NAME, "*"}};
    return options;
}

/// Loads a mesh into the scene from path, or from the open dialog when path is null; a
/// cancelled dialog changes nothing.
static void OpenMesh(const std::string* path)
{
    std::string chosen;
    if (path != nullptr)
    {
        chosen = *path;
    }
    else if (!RunFileDialog(MeshDialogOptions(FileDialogMode::Open, "mesh.obj"), chosen))
    {
        return;
    }
    scene.LoadMesh(chosen);
}

/// Writes the scene's mesh with its texture coordinates to path, or to a path from the save
/// dialog when path is null. A failed write is shown in the "Error!" box.
static void ExportMesh(const std::string* path)
{
    std::string chosen;
    if (path != nullptr)
    {
        chosen = *path;
    }
    else if (!RunFileDialog(MeshDialogOptions(FileDialogMode::Save, "export.obj"), chosen))
    {
        return;
    }
    scene.ExportMesh(chosen);
}

static void InitGL()
{
    camera = new Camera();
    SetUpViewAndLights(*camera);
}

static void OnDisplay()
{
    scene.UpdateParameterization();

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (displayMode == 0 || displayMode == 1)
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        camera->UpdateProjection();
        camera->UpdateViewport();
        camera->UpdateModelview();

        scene.DrawScene(wireframe);

        // The decal centre; the depth test stays on for it.
        glPushAttrib(GL_ENABLE_BIT | GL_POINT_BIT);
        glDisable(GL_LIGHTING);
        glColor3f(0.0f, 1.0f, 0.0f);
        glPointSize(10.0f);
        glBegin(GL_POINTS);
        glVertex3fv(&scene.GetFrame().origin.x);
        glEnd();
        glPopAttrib();
    }

    if (displayMode == 1 || displayMode == 2)
    {
        int side = std::min(camera->GetViewportWidth(), camera->GetViewportHeight());
        if (displayMode == 1)
        {
            side /= 2;
        }
        glViewport(0, 0, side, side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Neither buffer is cleared again: in mode 1 the lines lie over the 3D image.
        scene.DrawParameterView();
    }

    glutSwapBuffers();
}

static void OnReshape(int width, int height)
{
    camera->SetViewport(0, 0, width, height);
    aspectRatio = AspectRatio(width, height, aspectRatio);
    camera->SetPerspective(30.0f, aspectRatio, 0.1f, 100.0f);
    camera->UpdateProjection();
    camera->UpdateViewport();
    camera->UpdateModelview();
}

static void OnKeyboard(unsigned char key, int, int)
{
    switch (key)
    {
        case '+':
        case '-':
            ApplyRadiusKey(key, scene);
            glutPostRedisplay();
            break;
        case 'd':
        case 'D':
            displayMode = (displayMode + 1) % 3;
            glutPostRedisplay();
            break;
        case 'e':
        case 'E':
            ExportMesh(nullptr);
            break;
        case 'f':
        case 'F':
            OpenMesh(nullptr);
            glutPostRedisplay();
            break;
        case 'q':
        case 'Q':
            std::exit(0);
        case 'w':
            wireframe = !wireframe;
            glutPostRedisplay();
            break;
        default:
            break;
    }
}

static void OnMouse(int button, int state, int x, int y)
{
    const HeldModifiers held = ReadModifiers(glutGetModifiers());
    lastMouse = Wm4::Vector2f(static_cast<float>(x), static_cast<float>(y));
    dragMode = ChooseDragMode(held, button, state);
}

static void OnMotion(int x, int y)
{
    const float dx = static_cast<float>(x) - lastMouse.x;
    const float dy = static_cast<float>(y) - lastMouse.y;
    lastMouse = Wm4::Vector2f(static_cast<float>(x), static_cast<float>(y));

    // Picking always goes through the 3D view's camera and its viewport, the whole window,
    // whatever the display mode shows.
    LocalFrame hitFrame;
    bool hit = false;
    Wm4::Vector3f origin;
    Wm4::Vector3f direction;
    if (camera->GetPickRay(x, y, camera->GetViewportWidth(), camera->GetViewportHeight(), origin,
                           direction))
    {
        hit = scene.PickFrame(Wm4::Ray3f(origin, direction), hitFrame);
    }

    if (ApplyDrag(dragMode, dx, dy, hit ? &hitFrame : nullptr, *camera, scene))
    {
        glutPostRedisplay();
    }
}

int main(int argc, char** argv)
{
    // The message box and the dialogs must open on the display that GLUT opens the window on,
    // the start-up load's box included, which comes before glutInit.
    SetGtkDisplay(DisplayArgument(argc, argv));
    const std::string startupMesh = "doghead.obj";
    OpenMesh(&startupMesh);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowPosition(5, 5);
    glutInitWindowSize(800, 600);
    // Closing the window ends the process through exit(0), so the scene's destructor runs as it
    // does after the quit key.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_EXIT);
    glutCreateWindow("Tessival Demo");

    glutDisplayFunc(OnDisplay);
    glutReshapeFunc(OnReshape);
    glutKeyboardFunc(OnKeyboard);
    glutMouseFunc(OnMouse);
    glutMotionFunc(OnMotion);

    InitGL();
    glutMainLoop();
    return 0;
}

#pragma once

#include <string>

#include "geometry/LocalFrame.h"

class Camera;
class DecalMesh;

/// What a mouse drag does; chosen at every button press and release.
enum DragMode
{
    DragNone = 0,
    DragDolly,
    DragOrbit,
    DragPan,
    DragMoveCenter,
    DragScale,
    DragRotate
};

/// The modifier keys that count for a drag: each is set only when it is the one key held.
struct HeldModifiers
{
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

/// Reads a glutGetModifiers result by equality, so two or more keys held give none at all.
HeldModifiers ReadModifiers(int glutModifiers);

/// The drag mode for a GLUT button event; a release, or a button number GLUT does not name as
/// left, middle or right, gives DragNone.
DragMode ChooseDragMode(const HeldModifiers& held, int button, int state);

/// One motion event of a drag: (dx, dy) is the cursor's move in window pixels (y downward); hit
/// is the surface frame under the cursor, or null when there is none. Only DragMoveCenter reads
/// hit. False for DragNone, which changes nothing and needs no redisplay.
bool ApplyDrag(DragMode mode, float dx, float dy, const LocalFrame* hit, Camera& camera,
               DecalMesh& scene);

/// The radius keys: '+' scales the decal radius by 1.1 and '-' by 0.9. False for every other
/// key, which changes nothing.
bool ApplyRadiusKey(unsigned char key, DecalMesh& scene);

/// width / height as a float quotient; previous for a window without width or height (a squashed
/// or minimised window), where the quotient would be 0, infinite or undefined.
float AspectRatio(int width, int height, float previous);

/// The decal's scale factor and rotation angle (radians) for a drag of (dx, dy) pixels: dragging
/// right or up enlarges, dragging right or down turns clockwise about the normal.
float DragScaleFactor(float dx, float dy);
float DragRotationAngle(float dx, float dy);

/// The start-up view: the camera at (0, 0, 4) looking at the origin with side (-1, 0, 0) and up
/// (0, 1, 0); colour material, depth test and lighting; two positional lights given while the
/// modelview holds that view, so they stay fixed relative to the viewer (above, to the left and
/// right); a white specular material. Needs a current GL context.
void SetUpViewAndLights(Camera& camera);

/// The display name that GLUT takes from the command line: the argument after the last
/// "-display"; empty when there is none (GLUT then uses DISPLAY).
std::string DisplayArgument(int argc, const char* const* argv);

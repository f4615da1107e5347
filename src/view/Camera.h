#pragma once

#include "kit/Vector3.h"

/// The viewer's perspective camera. side points to the image's left (side = up x direction);
/// every setter issues its GL call at once, so a GL context must be current.
class Camera
{
public:
    /// Default fields, then projection, viewport and modelview are issued.
    Camera();
    virtual ~Camera() = default;

    virtual void UpdateProjection();
    virtual void UpdateViewport();
    virtual void UpdateModelview();

    void SetViewport(int x, int y, int width, int height);
    /// Vertical field of view in degrees; expects 0 < fovY < 180, aspect > 0, 0 < near < far.
    void SetPerspective(float fovY, float aspect, float nearPlane, float farPlane);
    void SetFrame(const Wm4::Vector3f& eye, const Wm4::Vector3f& sideAxis,
                  const Wm4::Vector3f& upAxis, const Wm4::Vector3f& viewDirection);
    void LookAt(const Wm4::Vector3f& eye, const Wm4::Vector3f& sideAxis,
                const Wm4::Vector3f& upAxis, const Wm4::Vector3f& lookTarget);
    void PanSide(float distance);
    void PanUp(float distance);
    void OrbitAboutUp(float angle);
    void OrbitAboutSide(float angle);
    /// Moves the eye along the view direction; a step that would reach or pass the target, or
    /// leave the eye nearer to it than 1/1024 of the distance before the step, is refused whole,
    /// so the view direction keeps unit length.
    void Dolly(float distance);
    /// Unit ray from the eye through window pixel (x, y) (row 0 at the top). False, outputs
    /// untouched, for a pixel outside the viewport's ranges or an empty viewport.
    bool GetPickRay(int x, int y, int width, int height, Wm4::Vector3f& origin,
                    Wm4::Vector3f& rayDirection) const;

    int GetViewportWidth() const { return viewport[2]; }
    int GetViewportHeight() const { return viewport[3]; }

    Wm4::Vector3f target{0.0f, 0.0f, 1.0f};
    int viewport[4] = {0, 0, 0, 0};
    float nearDistance = 1.0f;
    float farDistance = 2.0f;
    float frustumLeft = -0.5f;
    float frustumRight = 0.5f;
    float frustumTop = 0.5f;
    float frustumBottom = -0.5f;
    Wm4::Vector3f position{0.0f, 0.0f, 0.0f};
    Wm4::Vector3f side{1.0f, 0.0f, 0.0f};
    Wm4::Vector3f up{0.0f, 1.0f, 0.0f};
    Wm4::Vector3f direction{0.0f, 0.0f, 1.0f};
};

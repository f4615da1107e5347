#include "view/Camera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdint>

#include "geometry/GeometryHelpers.h"
#include "kit/Math.h"
#include "kit/Matrix3.h"

namespace
{

// The share of its distance to the target that a dolly step must leave to the eye.
constexpr float MIN_DOLLY_FRACTION = 1.0f / 1024.0f;

}  // namespace

Camera::Camera()
{
    UpdateProjection();
    UpdateViewport();
    UpdateModelview();
}

void Camera::UpdateProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(double(frustumLeft), double(frustumRight), double(frustumBottom), double(frustumTop),
              double(nearDistance), double(farDistance));
}

void Camera::UpdateViewport()
{
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void Camera::UpdateModelview()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Wm4::Vector3f centre = position + direction;
    gluLookAt(position.x, position.y, position.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
}

void Camera::SetViewport(int x, int y, int width, int height)
{
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    UpdateViewport();
}

void Camera::SetPerspective(float fovY, float aspect, float nearPlane, float farPlane)
{
    const float top = std::tan(fovY * Wm4::Math<float>::DEG_TO_RAD * 0.5f) * nearPlane;
    const float right = aspect * top;
    frustumLeft = -right;
    frustumRight = right;
    frustumTop = top;
    frustumBottom = -top;
    nearDistance = nearPlane;
    farDistance = farPlane;
    UpdateProjection();
}

void Camera::SetFrame(const Wm4::Vector3f& eye, const Wm4::Vector3f& sideAxis,
                      const Wm4::Vector3f& upAxis, const Wm4::Vector3f& viewDirection)
{
    position = eye;
    side = sideAxis;
    up = upAxis;
    direction = viewDirection;
    UpdateModelview();
}

void Camera::LookAt(const Wm4::Vector3f& eye, const Wm4::Vector3f& sideAxis,
                    const Wm4::Vector3f& upAxis, const Wm4::Vector3f& lookTarget)
{
    target = lookTarget;
    Wm4::Vector3f viewDirection = lookTarget - eye;
    Normalize(viewDirection);
    SetFrame(eye, sideAxis, upAxis, viewDirection);
}

void Camera::PanSide(float distance)
{
    Wm4::Vector3f offset = side;
    Normalize(offset);
    offset *= distance;
    LookAt(position + offset, side, up, target + offset);
}

void Camera::PanUp(float distance)
{
    Wm4::Vector3f offset = up;
    Normalize(offset);
    offset *= distance;
    LookAt(position + offset, side, up, target + offset);
}

void Camera::OrbitAboutUp(float angle)
{
    const Wm4::Matrix3f rotation = AxisAngleMatrix(up, angle);
    Wm4::Vector3f newSide = rotation * side;
    Normalize(newSide);
    const Wm4::Vector3f eye = target + rotation * (position - target);
    LookAt(eye, newSide, up, target);
}

void Camera::OrbitAboutSide(float angle)
{
    const Wm4::Matrix3f rotation = AxisAngleMatrix(side, angle);
    Wm4::Vector3f newUp = rotation * up;
    Normalize(newUp);
    const Wm4::Vector3f eye = target + rotation * (position - target);
    LookAt(eye, side, newUp, target);
}

void Camera::Dolly(float distance)
{
    Wm4::Vector3f n = direction;
    Normalize(n);
    const Wm4::Vector3f p = position + n * distance;
    // Refuse the whole step rather than shorten it: the eye must stay strictly in front of the
    // target, or the view direction would flip or vanish.
    if (!(n.Dot(target) > n.Dot(p)))
    {
        return;
    }
    // Nor may it come within a small fraction of its distance before the step: target - eye
    // would then be mostly rounding (an exact zero, or too short to normalise), the view
    // direction would be lost, and no later dolly, orbit or pan could find it again.
    Wm4::Vector3f toTarget = target - p;
    const float before = (target - position).Length();
    if (!(toTarget.Length() >= MIN_DOLLY_FRACTION * before) || Normalize(toTarget) == 0.0f)
    {
        return;
    }
    LookAt(p, side, up, target);
}

bool Camera::GetPickRay(int x, int y, int width, int height, Wm4::Vector3f& origin,
                        Wm4::Vector3f& rayDirection) const
{
    // NOTE: an empty viewport makes the fractions infinite or 0/0; a NaN fails both comparisons
    // of the range tests below and would slip through, so it is refused here.
    if (width <= 0 || height <= 0)
    {
        return false;
    }
    // Differences in 64 bits: for a pixel near the ends of the int range they would overflow.
    const float fx = float(double(std::int64_t(width) - x - 1) / double(width));
    if (fx < 0.0f || fx > 1.0f)
    {
        return false;
    }
    const float fy = float(double(std::int64_t(height) - y - 1) / double(height));
    if (fy < 0.0f || fy > 1.0f)
    {
        return false;
    }
    const float a = (1.0f - fx) * frustumLeft + fx * frustumRight;
    const float b = (1.0f - fy) * frustumBottom + fy * frustumTop;
    Wm4::Vector3f ray = direction * nearDistance + side * a + up * b;
    Normalize(ray);
    origin = position;
    rayDirection = ray;
    return true;
}

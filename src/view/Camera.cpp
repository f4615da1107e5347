#include "view/Camera.h"

Camera::Camera() {}
void Camera::UpdateProjection() {}
void Camera::UpdateViewport() {}
void Camera::UpdateModelview() {}
void Camera::SetViewport(int, int, int, int) {}
void Camera::SetPerspective(float, float, float, float) {}
void Camera::SetFrame(const Wm4::Vector3f&, const Wm4::Vector3f&, const Wm4::Vector3f&,
                      const Wm4::Vector3f&)
{
}
void Camera::LookAt(const Wm4::Vector3f&, const Wm4::Vector3f&, const Wm4::Vector3f&,
                    const Wm4::Vector3f&)
{
}
void Camera::PanSide(float) {}
void Camera::PanUp(float) {}
void Camera::OrbitAboutUp(float) {}
void Camera::OrbitAboutSide(float) {}
void Camera::Dolly(float) {}
bool Camera::GetPickRay(int, int, int, int, Wm4::Vector3f&, Wm4::Vector3f&) const { return false; }

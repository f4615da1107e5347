#include "geometry/GeometryHelpers.h"

#include <cmath>

#include "kit/Math.h"

void MakeBasis(const Wm4::Vector3f& w, bool wIsUnit, Wm4::Vector3f& u, Wm4::Vector3f& v)
{
    Wm4::Vector3f n = w;
    if (!wIsUnit)
    {
        Normalize(n);
    }
    if (std::fabs(n.x) >= std::fabs(n.y) && std::fabs(n.x) >= std::fabs(n.z))
    {
        u = Wm4::Vector3f(-n.y, n.x, 0.0f);
    }
    else
    {
        u = Wm4::Vector3f(0.0f, n.z, -n.y);
    }
    Normalize(u);
    v = n.Cross(u);
}

void ComputeBarycentric(const Wm4::Vector3f& p0, const Wm4::Vector3f& p1, const Wm4::Vector3f& p2,
                        const Wm4::Vector3f& q, float& b0, float& b1, float& b2)
{
    const Wm4::Vector3f a = p0 - p2;
    const Wm4::Vector3f b = p1 - p2;
    const Wm4::Vector3f d = q - p2;
    const float a00 = a.Dot(a);
    const float a01 = a.Dot(b);
    const float a11 = b.Dot(b);
    const float det = a00 * a11 - a01 * a01;
    if (det == 0.0f)
    {
        b0 = b1 = b2 = 1.0f / 3.0f;
        return;
    }
    const float ad = a.Dot(d);
    const float bd = b.Dot(d);
    b0 = (a11 * ad - a01 * bd) / det;
    b1 = (a00 * bd - a01 * ad) / det;
    b2 = 1.0f - b0 - b1;
}

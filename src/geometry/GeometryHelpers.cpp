#include "geometry/GeometryHelpers.h"

#include <cmath>

#include "kit/Math.h"

namespace
{

// The smallest sin^2 of the angle at the third corner for which the weights are resolved: at
// 2^-12 (an angle of 0.9 degrees, or its supplement) their rounding error is about 0.05.
constexpr float FLAT_TRIANGLE = 1.0f / 4096.0f;

}  // namespace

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
    // NOTE: det = a00 a11 sin^2 of the angle at p2, and its single-precision rounding reaches
    // about a hundred units in the last place of a00 a11. Near that, the rounding outweighs det
    // itself and the weights are noise of any size (thousands on three points almost on a line),
    // so below FLAT_TRIANGLE a triangle counts as flat, however large or small it is.
    if (det <= FLAT_TRIANGLE * a00 * a11)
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

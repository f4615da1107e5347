#include "geometry/GeometryHelpers.h"

#include <cmath>

#include "kit/Math.h"

namespace
{

// Below this sin^2 of the angle at the third corner (2^-12: within 0.9 degrees of 0 or 180) the
// single-precision det is too near its own rounding, and the weights are resolved in double.
constexpr float NARROW_ANGLE = 1.0f / 4096.0f;

// A triangle whose height is below this many rounding units of its corners' coordinates is
// flat: its weights would be noise of 1/64 of the whole and more.
constexpr double FLAT_HEIGHT = 64.0;

struct Vector3d
{
    double x, y, z;
};

Vector3d Difference(const Wm4::Vector3f& p, const Wm4::Vector3f& q)
{
    return Vector3d{double(p.x) - double(q.x), double(p.y) - double(q.y),
                    double(p.z) - double(q.z)};
}

Vector3d Cross(const Vector3d& a, const Vector3d& b)
{
    return Vector3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Dot(const Vector3d& a, const Vector3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double LargestMagnitude(const Wm4::Vector3f& p)
{
    return std::fmax(std::fabs(double(p.x)),
                     std::fmax(std::fabs(double(p.y)), std::fabs(double(p.z))));
}

/// The weights of a narrow triangle from the corners themselves in double precision, where
/// every difference and product of floats is exact or rounded once: the weights are area ratios
/// of cross products, which keep their digits however near parallel the sides are. False when
/// the triangle's height is within FLAT_HEIGHT rounding units of its corners' coordinates.
bool NarrowTriangleWeights(const Wm4::Vector3f& p0, const Wm4::Vector3f& p1,
                           const Wm4::Vector3f& p2, const Wm4::Vector3f& q, float& b0, float& b1,
                           float& b2)
{
    const Vector3d a = Difference(p0, p2);
    const Vector3d b = Difference(p1, p2);
    const Vector3d c = Difference(p0, p1);
    const Vector3d d = Difference(q, p2);
    const Vector3d normal = Cross(a, b);
    const double area = Dot(normal, normal);  // (twice the area)^2
    // NOTE: the corners are known to one rounding unit of their largest coordinate; twice the
    // area is at most the longest side times the height.
    const double unit = std::ldexp(
        std::fmax(LargestMagnitude(p0), std::fmax(LargestMagnitude(p1), LargestMagnitude(p2))),
        -24);
    const double longest = std::fmax(Dot(a, a), std::fmax(Dot(b, b), Dot(c, c)));
    const double flat = FLAT_HEIGHT * unit;
    if (!(area > flat * flat * longest))
    {
        return false;
    }
    b0 = float(Dot(Cross(d, b), normal) / area);
    b1 = float(Dot(Cross(a, d), normal) / area);
    b2 = 1.0f - b0 - b1;
    return true;
}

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
    // itself and the weights are noise of any size, so a narrow angle at p2 (a needle with its
    // tip there, or three corners almost on a line) is resolved in double instead, and only a
    // triangle flat to the precision of its corners gets the centroid.
    if (det <= NARROW_ANGLE * a00 * a11)
    {
        if (!NarrowTriangleWeights(p0, p1, p2, q, b0, b1, b2))
        {
            b0 = b1 = b2 = 1.0f / 3.0f;
        }
        return;
    }
    const float ad = a.Dot(d);
    const float bd = b.Dot(d);
    b0 = (a11 * ad - a01 * bd) / det;
    b1 = (a00 * bd - a01 * ad) / det;
    b2 = 1.0f - b0 - b1;
}

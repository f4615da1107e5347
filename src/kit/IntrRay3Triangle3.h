#pragma once

#include <cmath>

#include "kit/Ray3.h"
#include "kit/Triangle3.h"

namespace Wm4
{

/// Two-sided ray-triangle intersection. The ray and the triangle must outlive the query.
/// With N = (V1 - V0) x (V2 - V0) and D the ray direction, |D.N| <= 1e-6 |D| |N| counts as
/// parallel (no hit): the ray meets the plane at an angle of about 1e-6 radians or less, whatever
/// the sizes of D and of the triangle. A triangle of no area is never hit. A hit lies in the
/// closed triangle at a ray parameter t >= 0; the hit point is origin + t D, D taken as given.
template <typename Real>
class IntrRay3Triangle3
{
public:
    IntrRay3Triangle3(const Ray3<Real>& ray, const Triangle3<Real>& triangle)
        : ray_(ray), triangle_(triangle)
    {
    }

    /// True when the ray hits the triangle; GetRayT then gives the parameter.
    bool Find()
    {
        // NOTE: evaluated in double precision so that rays through shared edges and vertices
        // give every adjacent triangle the same verdict within the float inputs' accuracy.
        const Vector3<Real>& o = ray_.Origin;
        const Vector3<Real>& d = ray_.Direction;
        const Vector3<Real>* v = triangle_.V;
        const double dx = d.x, dy = d.y, dz = d.z;
        const double qx = double(o.x) - v[0].x, qy = double(o.y) - v[0].y,
                     qz = double(o.z) - v[0].z;
        const double e1x = double(v[1].x) - v[0].x, e1y = double(v[1].y) - v[0].y,
                     e1z = double(v[1].z) - v[0].z;
        const double e2x = double(v[2].x) - v[0].x, e2y = double(v[2].y) - v[0].y,
                     e2z = double(v[2].z) - v[0].z;
        const double nx = e1y * e2z - e1z * e2y;
        const double ny = e1z * e2x - e1x * e2z;
        const double nz = e1x * e2y - e1y * e2x;

        // NOTE: |D.N| is measured against |D| |N| rather than an absolute bound: N is twice the
        // area, so a fixed bound would let small triangles (a model in metres, a dense scan) be
        // hit only head on, or not at all.
        double dDotN = dx * nx + dy * ny + dz * nz;
        const double lengths2 = (dx * dx + dy * dy + dz * dz) * (nx * nx + ny * ny + nz * nz);
        if (!(dDotN * dDotN > PARALLEL_TOLERANCE * PARALLEL_TOLERANCE * lengths2))
        {
            return false;
        }
        double sign = 1.0;
        if (dDotN < 0.0)
        {
            sign = -1.0;
            dDotN = -dDotN;
        }

        // Barycentric numerators via triple products: b1 = D.(Q x E2), b2 = D.(E1 x Q).
        const double qxe2x = qy * e2z - qz * e2y;
        const double qxe2y = qz * e2x - qx * e2z;
        const double qxe2z = qx * e2y - qy * e2x;
        const double b1 = sign * (dx * qxe2x + dy * qxe2y + dz * qxe2z);
        if (b1 < 0.0)
        {
            return false;
        }
        const double e1xqx = e1y * qz - e1z * qy;
        const double e1xqy = e1z * qx - e1x * qz;
        const double e1xqz = e1x * qy - e1y * qx;
        const double b2 = sign * (dx * e1xqx + dy * e1xqy + dz * e1xqz);
        if (b2 < 0.0 || b1 + b2 > dDotN)
        {
            return false;
        }
        const double qDotN = -sign * (qx * nx + qy * ny + qz * nz);
        if (qDotN < 0.0)
        {
            return false;
        }
        rayT_ = static_cast<Real>(qDotN / dDotN);
        return true;
    }

    /// The ray parameter of the hit; valid after Find returned true.
    Real GetRayT() const { return rayT_; }

private:
    // The sine of the largest angle between ray and plane that counts as parallel.
    static constexpr double PARALLEL_TOLERANCE = 1e-6;

    const Ray3<Real>& ray_;
    const Triangle3<Real>& triangle_;
    Real rayT_ = 0;
};

}  // namespace Wm4

#pragma once

#include <cmath>

#include "kit/Triangle3.h"
#include "kit/Vector3.h"

namespace Wm4
{

/// Distance from a point to a solid triangle, with the barycentric weights of the closest point.
/// The point and the triangle must outlive the query. A triangle of zero area (a segment or a
/// point) still gives a finite distance and finite weights that sum to 1.
template <typename Real>
class DistVector3Triangle3
{
public:
    DistVector3Triangle3(const Vector3<Real>& point, const Triangle3<Real>& triangle)
        : point_(point), triangle_(triangle)
    {
    }

    /// Euclidean distance from the point to the closest point of the triangle.
    Real Get()
    {
        // NOTE: double precision throughout; the closest point is found by the Voronoi region
        // of the point (vertex, edge or face), which needs no division for vertex regions.
        const D3 p = D3::From(point_);
        const D3 a = D3::From(triangle_.V[0]);
        const D3 b = D3::From(triangle_.V[1]);
        const D3 c = D3::From(triangle_.V[2]);
        const D3 ab = b - a, ac = c - a, ap = p - a;
        const D3 n = ab.Cross(ac);
        const double area2 = n.Dot(n);
        const double scale = std::fmax(ab.Dot(ab), ac.Dot(ac));
        if (!(area2 > 1e-24 * scale * scale) || !(scale > 0.0))
        {
            ClosestOnDegenerate(p, a, b, c);
        }
        else
        {
            ClosestOnTriangle(p, b, c, ab, ac, ap);
        }
        const D3 q = a * bary_[0] + b * bary_[1] + c * bary_[2];
        const D3 diff = p - q;
        return static_cast<Real>(std::sqrt(diff.Dot(diff)));
    }

    /// Weight of corner i (0, 1, 2) of the closest point; valid after Get.
    Real GetTriangleBary(int i) const { return static_cast<Real>(bary_[i]); }

private:
    struct D3
    {
        double x, y, z;
        static D3 From(const Vector3<Real>& v) { return D3{v.x, v.y, v.z}; }
        D3 operator-(const D3& o) const { return D3{x - o.x, y - o.y, z - o.z}; }
        D3 operator+(const D3& o) const { return D3{x + o.x, y + o.y, z + o.z}; }
        D3 operator*(double s) const { return D3{x * s, y * s, z * s}; }
        double Dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
        D3 Cross(const D3& o) const
        {
            return D3{y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
        }
    };

    void SetBary(double w0, double w1, double w2)
    {
        bary_[0] = w0;
        bary_[1] = w1;
        bary_[2] = w2;
    }

    void ClosestOnTriangle(const D3& p, const D3& b, const D3& c, const D3& ab, const D3& ac,
                           const D3& ap)
    {
        const double d1 = ab.Dot(ap), d2 = ac.Dot(ap);
        if (d1 <= 0.0 && d2 <= 0.0)
        {
            SetBary(1, 0, 0);
            return;
        }
        const D3 bp = p - b;
        const double d3 = ab.Dot(bp), d4 = ac.Dot(bp);
        if (d3 >= 0.0 && d4 <= d3)
        {
            SetBary(0, 1, 0);
            return;
        }
        const double vc = d1 * d4 - d3 * d2;
        if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        {
            const double t = d1 / (d1 - d3);
            SetBary(1 - t, t, 0);
            return;
        }
        const D3 cp = p - c;
        const double d5 = ab.Dot(cp), d6 = ac.Dot(cp);
        if (d6 >= 0.0 && d5 <= d6)
        {
            SetBary(0, 0, 1);
            return;
        }
        const double vb = d5 * d2 - d1 * d6;
        if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        {
            const double t = d2 / (d2 - d6);
            SetBary(1 - t, 0, t);
            return;
        }
        const double va = d3 * d6 - d5 * d4;
        if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        {
            const double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
            SetBary(0, 1 - t, t);
            return;
        }
        const double denom = 1.0 / (va + vb + vc);
        const double v = vb * denom, w = vc * denom;
        SetBary(1.0 - v - w, v, w);
    }

    // Parameter of the closest point of segment [s0, s1] to p, in [0, 1]; 0 for a point segment.
    static double SegmentParameter(const D3& p, const D3& s0, const D3& s1)
    {
        const D3 d = s1 - s0;
        const double len2 = d.Dot(d);
        if (!(len2 > 0.0))
        {
            return 0.0;
        }
        double t = (p - s0).Dot(d) / len2;
        if (!(t > 0.0))
        {
            t = 0.0;
        }
        else if (t > 1.0)
        {
            t = 1.0;
        }
        return t;
    }

    void ClosestOnDegenerate(const D3& p, const D3& a, const D3& b, const D3& c)
    {
        // The triangle is flat: its closest point lies on one of its three sides.
        const D3* corners[3] = {&a, &b, &c};
        double best = -1.0;
        for (int i = 0; i < 3; ++i)
        {
            const int j = (i + 1) % 3;
            const double t = SegmentParameter(p, *corners[i], *corners[j]);
            const D3 q = *corners[i] * (1.0 - t) + *corners[j] * t;
            const D3 diff = p - q;
            const double dist2 = diff.Dot(diff);
            if (best < 0.0 || dist2 < best)
            {
                best = dist2;
                double w[3] = {0.0, 0.0, 0.0};
                w[i] = 1.0 - t;
                w[j] += t;
                SetBary(w[0], w[1], w[2]);
            }
        }
    }

    const Vector3<Real>& point_;
    const Triangle3<Real>& triangle_;
    double bary_[3] = {1.0, 0.0, 0.0};
};

}  // namespace Wm4

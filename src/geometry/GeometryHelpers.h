#pragma once

#include <cmath>

#include "kit/Math.h"
#include "kit/Matrix3.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"

/// Makes v unit length and returns its former length when that exceeds ZERO_TOLERANCE (1e-6);
/// otherwise (NaN included) sets v to zero and returns 0.
inline float Normalize(Wm4::Vector3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > Wm4::Math<float>::ZERO_TOLERANCE)
    {
        const float inverse = 1.0f / length;
        v.x *= inverse;
        v.y *= inverse;
        v.z *= inverse;
        return length;
    }
    v = Wm4::Vector3f::ZERO;
    return 0.0f;
}

inline float Normalize(Wm4::Vector2f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length > Wm4::Math<float>::ZERO_TOLERANCE)
    {
        const float inverse = 1.0f / length;
        v.x *= inverse;
        v.y *= inverse;
        return length;
    }
    v = Wm4::Vector2f::ZERO;
    return 0.0f;
}

/// Completes w to a right-handed orthonormal basis (u, v, w): v = w x u. Unless wIsUnit, a
/// normalised copy of w is used; w itself is not changed.
void MakeBasis(const Wm4::Vector3f& w, bool wIsUnit, Wm4::Vector3f& u, Wm4::Vector3f& v);

/// Right-handed rotation by angle (radians) about a unit axis, applied as M * v.
inline Wm4::Matrix3f AxisAngleMatrix(const Wm4::Vector3f& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return Wm4::Matrix3f(c + t * x * x, t * x * y - s * z, t * x * z + s * y,  //
                         t * x * y + s * z, c + t * y * y, t * y * z - s * x,  //
                         t * x * z - s * y, t * y * z + s * x, c + t * z * z);
}

/// Minimal rotation taking the direction of the unit vector a onto that of b. Pairs whose cross
/// product has squared length <= EPSILON count as parallel: IDENTITY, or a half turn about the u
/// of MakeBasis(a) when they point apart. A b of no length gives IDENTITY.
inline Wm4::Matrix3f RotationBetween(const Wm4::Vector3f& a, const Wm4::Vector3f& b)
{
    Wm4::Vector3f n = a.Cross(b);
    const float dot = a.Dot(b);
    if (n.SquaredLength() > Wm4::Math<float>::EPSILON)
    {
        Normalize(n);
        const float c = dot / b.Length();
        float angle;
        if (c <= -1.0f)
        {
            angle = Wm4::Math<float>::PI;
        }
        else if (c >= 1.0f)
        {
            angle = 0.0f;
        }
        else
        {
            angle = std::acos(c);
        }
        return AxisAngleMatrix(n, angle);
    }
    if (dot < 0.0f)
    {
        Wm4::Vector3f u, v;
        MakeBasis(a, false, u, v);
        // NOTE: 180 * DEG_TO_RAD rounds to one unit in the last place above PI.
        const float halfTurn = 180.0f * Wm4::Math<float>::DEG_TO_RAD;
        return AxisAngleMatrix(u, halfTurn);
    }
    return Wm4::Matrix3f::IDENTITY;
}

/// Barycentric weights of q's projection onto the plane of p0, p1, p2; not clamped, so points
/// outside get negative weights. The weights do not depend on which corner comes last: a narrow
/// angle at p2 is resolved in double precision. A triangle of zero area, or one whose height is
/// within 64 rounding units of its corners' largest coordinate (flat to their precision,
/// whatever its size), gives (1/3, 1/3, 1/3).
void ComputeBarycentric(const Wm4::Vector3f& p0, const Wm4::Vector3f& p1, const Wm4::Vector3f& p2,
                        const Wm4::Vector3f& q, float& b0, float& b1, float& b2);

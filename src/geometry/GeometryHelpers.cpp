#include "geometry/GeometryHelpers.h"

#include <cmath>

#include "kit/Math.h"

float Normalize(Wm4::Vector3f& v)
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

float Normalize(Wm4::Vector2f& v)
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

Wm4::Matrix3f AxisAngleMatrix(const Wm4::Vector3f& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return Wm4::Matrix3f(c + t * x * x, t * x * y - s * z, t * x * z + s * y,  //
                         t * x * y + s * z, c + t * y * y, t * y * z - s * x,  //
                         t * x * z - s * y, t * y * z + s * x, c + t * z * z);
}

Wm4::Matrix3f RotationBetween(const Wm4::Vector3f& a, const Wm4::Vector3f& b)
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

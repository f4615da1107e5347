/*
 * Carries the 3D points and directions that the frames, planes, boxes and queries compute with.
 * Arithmetic works component by component, while Dot and Cross supply the projections and
 * perpendiculars from which bases and rotations are built. No method here normalises, so code that
 * needs unit length has to establish it itself.
 */
#pragma once

#include <cmath>

namespace Wm4
{

/// A plain triple of coordinates with the usual vector arithmetic.
template <typename Real>
class Vector3
{
public:
    // constexpr, so that the static constants are set before any static object reads them.
    constexpr Vector3() : x(0), y(0), z(0) {}
    constexpr Vector3(Real xValue, Real yValue, Real zValue) : x(xValue), y(yValue), z(zValue) {}

    // Indices 0 and 1 select x and y; every other value selects z, unchecked.
    Real& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    Real operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Real X() const { return x; }
    Real Y() const { return y; }
    Real Z() const { return z; }

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator*(Real s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(Real s) const { return Vector3(x / s, y / s, z / s); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3& operator+=(const Vector3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3& operator*=(Real s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Exact, with no tolerance; ProjectKeepingDistance relies on this to return p itself when the
    // projection changes no component.
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    Real Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed: UNIT_X.Cross(UNIT_Y) gives (0, 0, 1 * 1 - 0 * 0) = UNIT_Z. Swapping the
    // operands flips the sign, and parallel vectors give zero up to rounding.
    Vector3 Cross(const Vector3& v) const
    {
        return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    // Suffices for a test against a squared bound, as in RotationBetween, without taking a root.
    Real SquaredLength() const { return x * x + y * y + z * z; }
    Real Length() const { return std::sqrt(SquaredLength()); }

    static const Vector3 ZERO;
    static const Vector3 UNIT_X;
    static const Vector3 UNIT_Y;
    static const Vector3 UNIT_Z;

    Real x;
    Real y;
    Real z;
};

template <typename Real>
Vector3<Real> operator*(Real s, const Vector3<Real>& v)
{
    return v * s;
}

template <typename Real>
const Vector3<Real> Vector3<Real>::ZERO(0, 0, 0);
template <typename Real>
const Vector3<Real> Vector3<Real>::UNIT_X(1, 0, 0);
template <typename Real>
const Vector3<Real> Vector3<Real>::UNIT_Y(0, 1, 0);
template <typename Real>
const Vector3<Real> Vector3<Real>::UNIT_Z(0, 0, 1);

using Vector3f = Vector3<float>;

}  // namespace Wm4

/*
 * Gives coordinate pairs value-style arithmetic: the binary operators return new vectors, the
 * compound ones change the object in place, and Length and inequality are derived from
 * SquaredLength and equality.
 */
#pragma once

#include <cmath>

namespace Wm4
{

/// A plain pair of coordinates with the usual vector arithmetic.
template <typename Real>
class Vector2
{
public:
    // constexpr, so that the static constants are set before any static object reads them.
    constexpr Vector2() : x(0), y(0) {}
    constexpr Vector2(Real xValue, Real yValue) : x(xValue), y(yValue) {}

    // Any index other than 0 selects y, so an index out of range is not detected.
    Real& operator[](int i) { return i == 0 ? x : y; }
    Real operator[](int i) const { return i == 0 ? x : y; }
    Real X() const { return x; }
    Real Y() const { return y; }

    Vector2 operator+(const Vector2& v) const { return Vector2(x + v.x, y + v.y); }
    Vector2 operator-(const Vector2& v) const { return Vector2(x - v.x, y - v.y); }
    Vector2 operator*(Real s) const { return Vector2(x * s, y * s); }
    Vector2 operator/(Real s) const { return Vector2(x / s, y / s); }
    Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2& operator+=(const Vector2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // The factor is taken by value, so v *= v.x still scales y by the old x.
    Vector2& operator*=(Real s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    // Exact comparison without tolerance: 0 equals -0, and a vector holding NaN differs even from
    // itself.
    bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2& v) const { return !(*this == v); }

    Real Dot(const Vector2& v) const { return x * v.x + y * v.y; }
    Real SquaredLength() const { return x * x + y * y; }
    // The squares are formed in Real, so a float component above about 1.8e19 gives an infinite
    // length.
    Real Length() const { return std::sqrt(SquaredLength()); }

    static const Vector2 ZERO;
    static const Vector2 UNIT_X;
    static const Vector2 UNIT_Y;

    Real x;
    Real y;
};

// Allows the scalar on the left. Both arguments must yield the same Real, so 2.0f * v compiles for
// a float vector while 2.0 * v does not.
template <typename Real>
Vector2<Real> operator*(Real s, const Vector2<Real>& v)
{
    return v * s;
}

template <typename Real>
const Vector2<Real> Vector2<Real>::ZERO(0, 0);
template <typename Real>
const Vector2<Real> Vector2<Real>::UNIT_X(1, 0);
template <typename Real>
const Vector2<Real> Vector2<Real>::UNIT_Y(0, 1);

using Vector2f = Vector2<float>;

}  // namespace Wm4

/*
 * Supplies the 3x3 matrix that turns vectors. AxisAngleMatrix fills one from nine entries, and
 * LocalFrame::Rotate multiplies each axis by it. The entries sit in one flat array, so the
 * constructor, operator() and the vector product must agree on its row-by-row order.
 */
#pragma once

#include "kit/Vector3.h"

namespace Wm4
{

/// Nine numbers stored row by row, applied to column vectors (M * v).
template <typename Real>
class Matrix3
{
public:
    /// The zero matrix.
    // constexpr, so that the static constants are set before any static object reads them.
    constexpr Matrix3() : entry{0, 0, 0, 0, 0, 0, 0, 0, 0} {}
    constexpr Matrix3(Real m00, Real m01, Real m02, Real m10, Real m11, Real m12, Real m20,
                      Real m21, Real m22)
        : entry{m00, m01, m02, m10, m11, m12, m20, m21, m22}
    {
    }

    // Row 1, column 2 is entry[3 * 1 + 2] = entry[5]. Indices are not checked; each must be 0 to
    // 2.
    Real& operator()(int row, int column) { return entry[3 * row + column]; }
    Real operator()(int row, int column) const { return entry[3 * row + column]; }

    Vector3<Real> operator*(const Vector3<Real>& v) const
    {
        return Vector3<Real>(entry[0] * v.x + entry[1] * v.y + entry[2] * v.z,
                             entry[3] * v.x + entry[4] * v.y + entry[5] * v.z,
                             entry[6] * v.x + entry[7] * v.y + entry[8] * v.z);
    }

    // The product applies m first, then this matrix: (A * B) * v equals A * (B * v) up to
    // rounding. It is built in a separate object, so m may be this same matrix.
    Matrix3 operator*(const Matrix3& m) const
    {
        Matrix3 product;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                product(r, c) =
                    (*this)(r, 0) * m(0, c) + (*this)(r, 1) * m(1, c) + (*this)(r, 2) * m(2, c);
            }
        }
        return product;
    }

    bool operator==(const Matrix3& m) const
    {
        for (int i = 0; i < 9; ++i)
        {
            if (entry[i] != m.entry[i])
            {
                return false;
            }
        }
        return true;
    }
    bool operator!=(const Matrix3& m) const { return !(*this == m); }

    static const Matrix3 ZERO;
    static const Matrix3 IDENTITY;

    Real entry[9];
};

template <typename Real>
const Matrix3<Real> Matrix3<Real>::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0);
template <typename Real>
const Matrix3<Real> Matrix3<Real>::IDENTITY(1, 0, 0, 0, 1, 0, 0, 0, 1);

using Matrix3f = Matrix3<float>;

}  // namespace Wm4

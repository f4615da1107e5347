#pragma once

#include <cfloat>
#include <cmath>

namespace Wm4
{

/// Scalar constants of the kit. Only the float instance is used.
template <typename Real>
class Math;

template <>
class Math<float>
{
public:
    /// 4 atan(1) rounded to single precision (3.1415927).
    static constexpr float PI = 3.14159265358979323846f;
    /// PI times 1/180 (rounded to single precision), rounded to single precision (0.017453294).
    static constexpr float DEG_TO_RAD = PI * (1.0f / 180.0f);
    /// 2^-23, the distance from 1 to the next float.
    static constexpr float EPSILON = FLT_EPSILON;
    static constexpr float ZERO_TOLERANCE = 1e-6f;
    static constexpr float MAX_REAL = FLT_MAX;
};

}  // namespace Wm4

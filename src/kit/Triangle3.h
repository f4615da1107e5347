#pragma once

#include "kit/Vector3.h"

namespace Wm4
{

/// A triangle given by its corners V[0], V[1], V[2].
template <typename Real>
class Triangle3
{
public:
    Triangle3() = default;
    Triangle3(const Vector3<Real>& v0, const Vector3<Real>& v1, const Vector3<Real>& v2)
        : V{v0, v1, v2}
    {
    }

    Vector3<Real> V[3];
};

using Triangle3f = Triangle3<float>;

}  // namespace Wm4

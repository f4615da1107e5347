#pragma once

#include "kit/Vector3.h"

namespace Wm4
{

/// A ray: origin, then direction. The direction is used as given, not normalised.
template <typename Real>
class Ray3
{
public:
    Ray3() = default;
    Ray3(const Vector3<Real>& origin, const Vector3<Real>& direction)
        : Origin(origin), Direction(direction)
    {
    }

    Vector3<Real> Origin;
    Vector3<Real> Direction;
};

using Ray3f = Ray3<float>;

}  // namespace Wm4

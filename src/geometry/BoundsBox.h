#pragma once

#include "kit/Vector3.h"

/// An axis-aligned box. There is no empty state: start it with min = max = the first point.
class BoundsBox
{
public:
    BoundsBox() = default;
    explicit BoundsBox(const Wm4::Vector3f& p) : min(p), max(p) {}

    /// Grows the box to hold p (strict comparisons, minimum tested before maximum).
    void Extend(const Wm4::Vector3f& p)
    {
        for (int k = 0; k < 3; ++k)
        {
            if (p[k] < min[k])
            {
                min[k] = p[k];
            }
            if (p[k] > max[k])
            {
                max[k] = p[k];
            }
        }
    }

    Wm4::Vector3f Center() const
    {
        return Wm4::Vector3f((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f,
                             (min.z + max.z) * 0.5f);
    }

    Wm4::Vector3f min;
    Wm4::Vector3f max;
};

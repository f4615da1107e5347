#include "geometry/TangentPlane.h"

Wm4::Vector3f TangentPlane::ProjectKeepingDistance(const Wm4::Vector3f& p) const
{
    const float h = normal.Dot(p) - constant;
    const Wm4::Vector3f q = p - normal * h;
    if (q == p)
    {
        // Already in the plane (or no normal): rescaling p - origin to its own length would
        // only add rounding.
        return p;
    }
    const Wm4::Vector3f d = p - origin;
    const Wm4::Vector3f e = q - origin;
    const float eLength = e.Length();
    if (eLength == 0.0f)
    {
        return origin;
    }
    return origin + e * (d.Length() / eLength);
}

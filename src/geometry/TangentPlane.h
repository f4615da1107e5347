#pragma once

#include "kit/Vector3.h"

/// A vertex's tangent plane: normal (unit or zero), constant = normal . origin, and the origin
/// from which ProjectKeepingDistance measures.
class TangentPlane
{
public:
    TangentPlane() = default;
    /// The normal is stored as given, not normalised.
    TangentPlane(const Wm4::Vector3f& planeNormal, const Wm4::Vector3f& planeOrigin)
        : normal(planeNormal), constant(planeNormal.Dot(planeOrigin)), origin(planeOrigin)
    {
    }

    /// The point of the plane in the direction of p's orthogonal projection, as far from origin
    /// as p is. A projection that falls on the origin gives the origin; a zero normal gives p.
    Wm4::Vector3f ProjectKeepingDistance(const Wm4::Vector3f& p) const;

    Wm4::Vector3f normal;
    float constant = 0.0f;
    Wm4::Vector3f origin;
};

inline Wm4::Vector3f TangentPlane::ProjectKeepingDistance(const Wm4::Vector3f& p) const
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

#pragma once

#include "kit/Matrix3.h"
#include "kit/Vector3.h"

/// An origin with three axes; axis 0 and 1 span the tangent plane, axis 2 is the normal. Each
/// axis is unit length, or zero when its input had no length; nothing keeps them orthogonal
/// beyond what the operations preserve.
class LocalFrame
{
public:
    /// Frame at origin with the identity axes.
    explicit LocalFrame(const Wm4::Vector3f& at = Wm4::Vector3f::ZERO);
    /// Frame at origin with the normalised normal as axis 2, completed by MakeBasis.
    LocalFrame(const Wm4::Vector3f& at, const Wm4::Vector3f& normal);

    /// Stores each input normalised on its own.
    void SetAxes(const Wm4::Vector3f& a0, const Wm4::Vector3f& a1, const Wm4::Vector3f& a2);
    /// Turns the three axes by m, renormalising each; the origin stays.
    void Rotate(const Wm4::Matrix3f& m);
    /// Minimal turn of axis 2 onto target; a target of no length only renormalises.
    void AlignNormal(const Wm4::Vector3f& target);
    void AlignNormalTo(const LocalFrame& other) { AlignNormal(other.axis[2]); }
    /// Replaces a direction (or an offset from the origin) by its frame coordinates.
    void ToLocal(Wm4::Vector3f& v) const;

    Wm4::Vector3f origin;
    Wm4::Vector3f axis[3];
};

inline void LocalFrame::ToLocal(Wm4::Vector3f& v) const
{
    v = Wm4::Vector3f(axis[0].Dot(v), axis[1].Dot(v), axis[2].Dot(v));
}

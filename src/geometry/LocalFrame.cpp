/*
 * Builds and turns a frame of three axes; AlignNormal derives a rotation and passes it to Rotate,
 * which renormalises each axis so that rounding does not accumulate over repeated turns.
 */
#include "geometry/LocalFrame.h"

#include "geometry/GeometryHelpers.h"

LocalFrame::LocalFrame(const Wm4::Vector3f& at)
    : origin(at), axis{Wm4::Vector3f::UNIT_X, Wm4::Vector3f::UNIT_Y, Wm4::Vector3f::UNIT_Z}
{
}

LocalFrame::LocalFrame(const Wm4::Vector3f& at, const Wm4::Vector3f& normal) : origin(at)
{
    Wm4::Vector3f n = normal;
    // MakeBasis is told that n is unit, so this must come first; a zero normal leaves all three
    // axes zero.
    Normalize(n);
    Wm4::Vector3f u, v;
    MakeBasis(n, true, u, v);
    SetAxes(u, v, n);
}

void LocalFrame::SetAxes(const Wm4::Vector3f& a0, const Wm4::Vector3f& a1, const Wm4::Vector3f& a2)
{
    axis[0] = a0;
    axis[1] = a1;
    axis[2] = a2;
    for (Wm4::Vector3f& a : axis)
    {
        Normalize(a);
    }
}

void LocalFrame::Rotate(const Wm4::Matrix3f& m)
{
    for (Wm4::Vector3f& a : axis)
    {
        a = m * a;
        Normalize(a);
    }
}

void LocalFrame::AlignNormal(const Wm4::Vector3f& target)
{
    Rotate(RotationBetween(axis[2], target));
}

#pragma once

#include "kit/Matrix3.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"

/// Makes v unit length and returns its former length when that exceeds ZERO_TOLERANCE (1e-6);
/// otherwise (NaN included) sets v to zero and returns 0.
float Normalize(Wm4::Vector3f& v);
float Normalize(Wm4::Vector2f& v);

/// Completes w to a right-handed orthonormal basis (u, v, w): v = w x u. Unless wIsUnit, a
/// normalised copy of w is used; w itself is not changed.
void MakeBasis(const Wm4::Vector3f& w, bool wIsUnit, Wm4::Vector3f& u, Wm4::Vector3f& v);

/// Right-handed rotation by angle (radians) about a unit axis, applied as M * v.
Wm4::Matrix3f AxisAngleMatrix(const Wm4::Vector3f& axis, float angle);

/// Minimal rotation taking the direction of the unit vector a onto that of b. Pairs whose cross
/// product has squared length <= EPSILON count as parallel: IDENTITY, or a half turn about the u
/// of MakeBasis(a) when they point apart. A b of no length gives IDENTITY.
Wm4::Matrix3f RotationBetween(const Wm4::Vector3f& a, const Wm4::Vector3f& b);

/// Barycentric weights of q's projection onto the plane of p0, p1, p2; not clamped, so points
/// outside get negative weights. A triangle of zero area gives (1/3, 1/3, 1/3).
void ComputeBarycentric(const Wm4::Vector3f& p0, const Wm4::Vector3f& p1, const Wm4::Vector3f& p2,
                        const Wm4::Vector3f& q, float& b0, float& b1, float& b2);

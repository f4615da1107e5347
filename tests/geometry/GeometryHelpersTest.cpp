/*
 * Pins down vector normalising, basis and rotation building, frames, boxes, barycentric weights
 * and plane projection with small inputs whose results can be worked out by hand. The tests share
 * no state, so they can run in any order. Results that pass through rounding are compared within a
 * tolerance. Exact equality is mostly kept for values that should come back untouched or as a
 * fixed fallback, such as the identity matrix, the zero vector or equal weights. Degenerate input,
 * such as zero vectors, opposite directions and collinear corners, gets as much attention as the
 * ordinary cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/BoundsBox.h"
#include "geometry/GeometryHelpers.h"
#include "geometry/LocalFrame.h"
#include "geometry/TangentPlane.h"
#include "kit/Math.h"

using Wm4::Vector3f;

namespace
{

// Compares component by component, so a failure shows which axis is off. The tolerance is absolute
// and the default suits values of about unit size. Failures are reported at the lines in here,
// which is why the table loops set a SCOPED_TRACE to name the case.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

// Normalize works in place and returns the length from before. A length that is not strictly
// greater than 1e-6 gives the zero vector and a return of 0. The NaN row shows that a length which
// fails every comparison must end on that same side.
TEST(NormalizeTest, FollowsTheToleranceRule)
{
    struct Case
    {
        const char* name;
        Vector3f in;
        Vector3f out;
        float length;
    };
    const Case cases[] = {
        {"3-4-0", {3, 4, 0}, {0.6f, 0.8f, 0}, 5},
        {"below the tolerance", {1e-7f, 0, 0}, {0, 0, 0}, 0},
        {"at the tolerance (strict)", {1e-6f, 0, 0}, {0, 0, 0}, 0},
        {"just above it", {2e-6f, 0, 0}, {1, 0, 0}, 2e-6f},
        {"zero", {0, 0, 0}, {0, 0, 0}, 0},
        {"not a number", {NAN, 1, 0}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector3f v = c.in;
        EXPECT_FLOAT_EQ(Normalize(v), c.length);
        ExpectNear(v, c.out);
        // ExpectNear alone would accept an untouched (1e-7, 0, 0) as zero, since it lies within
        // 1e-6. This exact comparison catches that, and it also demands that a zero return and a
        // zero vector go together.
        EXPECT_EQ(v == Vector3f::ZERO, c.length == 0.0f);
    }
    Wm4::Vector2f w(3, 4);
    EXPECT_FLOAT_EQ(Normalize(w), 5.0f);
    EXPECT_FLOAT_EQ(w.x, 0.6f);
    EXPECT_FLOAT_EQ(w.y, 0.8f);
    Wm4::Vector2f tiny(1e-6f, 0);
    EXPECT_EQ(Normalize(tiny), 0.0f);
    EXPECT_EQ(tiny, Wm4::Vector2f::ZERO);
}

TEST(MakeBasisTest, CompletesARightHandedOrthonormalBasis)
{
    for (const Vector3f& w : {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, -1, 0),
                              Vector3f(0.3f, -0.8f, 0.52f), Vector3f(-5, 2, 1)})
    {
        Vector3f u, v;
        // The false flag says that w may not be unit: (-5, 2, 1) has length of about 5.48. The
        // result is therefore checked against n, a normalised copy.
        MakeBasis(w, false, u, v);
        Vector3f n = w;
        Normalize(n);
        EXPECT_NEAR(u.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(u.Dot(n), 0.0f, 1e-6f);
        EXPECT_NEAR(v.Dot(u), 0.0f, 1e-6f);
        // Lengths and dot products would also pass with v reversed; only the cross product fixes
        // the handedness.
        ExpectNear(u.Cross(v), n);
    }
    // |x| = |y|: the tie takes the first form (-y, x, 0).
    const float h = std::sqrt(0.5f);
    Vector3f u, v;
    MakeBasis(Vector3f(h, h, 0), true, u, v);
    ExpectNear(u, Vector3f(-h, h, 0));
    // A w that is not unit is normalised on a copy only.
    const Vector3f w(0, 0, 7);
    MakeBasis(w, false, u, v);
    EXPECT_EQ(w, Vector3f(0, 0, 7));
    // With u = (0, 1, 0), this v gives u x v = (0, 0, 1), the direction of w.
    ExpectNear(v, Vector3f(-1, 0, 0));
}

TEST(AxisAngleMatrixTest, IsTheRightHandedRotation)
{
    // The cosine of a float PI / 2 is not exactly 0, so the quarter turns need a tolerance. The
    // zero angle at the end has sine 0 and cosine 1 exactly and can be compared with IDENTITY
    // directly.
    const Wm4::Matrix3f quarter = AxisAngleMatrix(Vector3f::UNIT_Z, Wm4::Math<float>::PI / 2);
    ExpectNear(quarter * Vector3f::UNIT_X, Vector3f::UNIT_Y);
    // The sign matters here: the transposed matrix would turn the other way and take x onto -y.
    ExpectNear(quarter * Vector3f::UNIT_Y, -Vector3f::UNIT_X);
    const Wm4::Matrix3f aboutX = AxisAngleMatrix(Vector3f::UNIT_X, Wm4::Math<float>::PI / 2);
    ExpectNear(aboutX * Vector3f::UNIT_Y, Vector3f::UNIT_Z);
    EXPECT_EQ(AxisAngleMatrix(Vector3f::UNIT_Y, 0.0f), Wm4::Matrix3f::IDENTITY);
}

TEST(RotationBetweenTest, Cases)
{
    const Vector3f a(0.6f, 0, 0.8f);
    EXPECT_EQ(RotationBetween(a, a), Wm4::Matrix3f::IDENTITY);
    // Only directions count, so doubling the length must not add a rotation, not even a rounding
    // error. A zero vector has no direction, and the answer is again the identity.
    EXPECT_EQ(RotationBetween(a, a * 2.0f), Wm4::Matrix3f::IDENTITY);
    EXPECT_EQ(RotationBetween(a, Vector3f::ZERO), Wm4::Matrix3f::IDENTITY);

    // Perpendicular unit vectors: a quarter turn about a x b.
    const Wm4::Matrix3f q = RotationBetween(Vector3f::UNIT_X, Vector3f::UNIT_Y);
    ExpectNear(q * Vector3f::UNIT_X, Vector3f::UNIT_Y);
    // Many rotations take x onto y. Keeping z fixed singles out the one about a x b, without extra
    // twist.
    ExpectNear(q * Vector3f::UNIT_Z, Vector3f::UNIT_Z);

    // Opposite directions: a half turn about MakeBasis's u, here (0, 1, 0).
    const Wm4::Matrix3f half = RotationBetween(Vector3f::UNIT_Z, -Vector3f::UNIT_Z);
    // A half turn about x would reverse z just as well, so the images of x and y are what show the
    // axis.
    ExpectNear(half * Vector3f::UNIT_X, -Vector3f::UNIT_X);
    ExpectNear(half * Vector3f::UNIT_Y, Vector3f::UNIT_Y);
    ExpectNear(half * Vector3f::UNIT_Z, -Vector3f::UNIT_Z);

    // A b of any length: the rotation still takes a's direction onto b's.
    const Vector3f b(-3, 4, 12);
    // The length of b is sqrt(9 + 16 + 144) = 13, and a is already unit, so the image of a is b /
    // 13.
    ExpectNear(RotationBetween(a, b) * a, b * (1.0f / 13.0f), 2e-6f);

    // Within about 0.02 degrees counts as parallel: no rotation at all. (A little above that,
    // the single-precision cosine still rounds to 1, so the test steps well clear of it.)
    const float tiny = 3e-4f;
    // This is 3e-4 radians, about 0.017 degrees. The vector further down is about 0.115 degrees
    // off, with a cosine some 2e-6 below 1, which single precision resolves easily.
    Vector3f nearly(tiny, 0, 1);
    Normalize(nearly);
    EXPECT_EQ(RotationBetween(Vector3f::UNIT_Z, nearly), Wm4::Matrix3f::IDENTITY);
    Vector3f apart(2e-3f, 0, 1);
    Normalize(apart);
    EXPECT_NE(RotationBetween(Vector3f::UNIT_Z, apart), Wm4::Matrix3f::IDENTITY);
}

TEST(RotationBetweenTest, OppositeDirectionsTurnByTheDegreeConstantsHalfTurn)
{
    // The half turn is 180 * DEG_TO_RAD, one unit in the last place above PI; the two angles
    // give matrices some 2.4e-7 apart, so only an exact comparison tells them apart.
    using M = Wm4::Math<float>;
    const Wm4::Matrix3f half = RotationBetween(Vector3f::UNIT_Z, -Vector3f::UNIT_Z);
    EXPECT_EQ(half, AxisAngleMatrix(Vector3f::UNIT_Y, 180.0f * M::DEG_TO_RAD));
    // Keeps the check above meaningful: if both angles gave the same matrix, it could not tell
    // which of them was used.
    EXPECT_NE(half, AxisAngleMatrix(Vector3f::UNIT_Y, M::PI));
}

// The third axis is the normalised normal and the first two complete it to a right-handed set. For
// (0, 0, 1) they are the same u and v that MakeBasis gives for (0, 0, 7).
TEST(LocalFrameTest, FrameFromANormal)
{
    struct Case
    {
        Vector3f normal;
        Vector3f axis0, axis1, axis2;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
        {{0, 0, 5}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        // Gives the four cases the distinct labels 1, 10, -1 and 5.
        SCOPED_TRACE(c.normal.z + 10 * c.normal.x);
        const LocalFrame frame(Vector3f(1, 2, 3), c.normal);
        EXPECT_EQ(frame.origin, Vector3f(1, 2, 3));
        ExpectNear(frame.axis[0], c.axis0);
        ExpectNear(frame.axis[1], c.axis1);
        ExpectNear(frame.axis[2], c.axis2);
        ExpectNear(frame.axis[0].Cross(frame.axis[1]), frame.axis[2]);
    }
    // A zero normal leaves all three axes zero instead of falling back to the unit axes, which are
    // what the default constructor gives.
    const LocalFrame flat(Vector3f::ZERO, Vector3f::ZERO);
    for (const Vector3f& axis : flat.axis)
    {
        EXPECT_EQ(axis, Vector3f::ZERO);
    }
    const LocalFrame identity;
    EXPECT_EQ(identity.axis[0], Vector3f::UNIT_X);
    EXPECT_EQ(identity.axis[2], Vector3f::UNIT_Z);
}

// The steps build on one another: the frame keeps the orientation that the previous call left, so
// their order matters.
TEST(LocalFrameTest, AlignNormalTurnsMinimally)
{
    LocalFrame frame(Vector3f::ZERO, Vector3f::UNIT_Z);
    const LocalFrame before = frame;
    frame.AlignNormal(frame.axis[2]);
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear(frame.axis[i], before.axis[i]);
    }
    frame.AlignNormal(Vector3f::ZERO);
    ExpectNear(frame.axis[2], Vector3f::UNIT_Z);

    // Turning +z onto +x about +y leaves axis 0 (0, 1, 0) alone.
    frame.AlignNormal(Vector3f(3, 0, 0));
    ExpectNear(frame.axis[2], Vector3f::UNIT_X);
    ExpectNear(frame.axis[0], Vector3f::UNIT_Y);
    // Axis 1 started as (-1, 0, 0). The quarter turn about +y that takes +z onto +x takes -x onto
    // +z.
    ExpectNear(frame.axis[1], Vector3f::UNIT_Z);

    LocalFrame other(Vector3f::ZERO, Vector3f(0, -1, 0));
    frame.AlignNormalTo(other);
    ExpectNear(frame.axis[2], Vector3f(0, -1, 0));

    // A frame without axes stays without axes.
    LocalFrame flat(Vector3f::ZERO, Vector3f::ZERO);
    flat.AlignNormal(Vector3f::UNIT_X);
    EXPECT_EQ(flat.axis[2], Vector3f::ZERO);
}

TEST(LocalFrameTest, SetAxesRotateAndToLocal)
{
    LocalFrame frame(Vector3f(5, 5, 5));
    // The axes are normalised one by one and not made perpendicular or completed. The third, of
    // length 1e-7, falls under the tolerance of Normalize and becomes zero, although the other two
    // would determine it.
    frame.SetAxes(Vector3f(2, 0, 0), Vector3f(0, 0, 3), Vector3f(0, 1e-7f, 0));
    EXPECT_EQ(frame.axis[0], Vector3f::UNIT_X);
    EXPECT_EQ(frame.axis[1], Vector3f::UNIT_Z);
    EXPECT_EQ(frame.axis[2], Vector3f::ZERO);

    LocalFrame turned(Vector3f(1, 1, 1));
    turned.Rotate(AxisAngleMatrix(Vector3f::UNIT_Z, Wm4::Math<float>::PI / 2));
    EXPECT_EQ(turned.origin, Vector3f(1, 1, 1));
    ExpectNear(turned.axis[0], Vector3f::UNIT_Y);
    ExpectNear(turned.axis[1], -Vector3f::UNIT_X);

    // ToLocal takes directions: the origin is not subtracted.
    Vector3f d(1, 2, 3);
    turned.ToLocal(d);
    // The components are the dot products with the axes (0, 1, 0), (-1, 0, 0) and (0, 0, 1): 2, -1
    // and 3. Subtracting the origin first would have given (1, 0, 2).
    ExpectNear(d, Vector3f(2, -1, 3));
}

TEST(BoundsBoxTest, ExtendAndCenter)
{
    BoundsBox box(Vector3f(1, 2, 3));
    // One point covers three cases: x lowers min, y raises max, and z equals both and changes
    // nothing.
    box.Extend(Vector3f(0, 5, 3));
    EXPECT_EQ(box.min, Vector3f(0, 2, 3));
    EXPECT_EQ(box.max, Vector3f(1, 5, 3));
    EXPECT_EQ(box.Center(), Vector3f(0.5f, 3.5f, 3));
}

TEST(ComputeBarycentricTest, Cases)
{
    const Vector3f p0(0, 0, 0), p1(2, 0, 0), p2(0, 3, 0);
    struct Case
    {
        const char* name;
        Vector3f q;
        float b[3];
    };
    // The weights belong to p0, p1 and p2 in that order. A point outside the triangle gets a
    // negative weight and is not clamped. The point (1, 0, 7) drops to (1, 0, 0), halfway between
    // p0 and p1.
    const Case cases[] = {
        {"at P0", p0, {1, 0, 0}},
        {"at P2", p2, {0, 0, 1}},
        {"centroid", (p0 + p1 + p2) * (1.0f / 3.0f), {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
        {"P1 + P2 - P0 (outside)", p1 + p2 - p0, {-1, 1, 1}},
        {"off the plane projects", Vector3f(1, 0, 7), {0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float b0, b1, b2;
        ComputeBarycentric(p0, p1, p2, c.q, b0, b1, b2);
        EXPECT_NEAR(b0, c.b[0], 1e-6f);
        EXPECT_NEAR(b1, c.b[1], 1e-6f);
        EXPECT_NEAR(b2, c.b[2], 1e-6f);
    }
    float b0, b1, b2;
    // The corners (0, 0, 0), (2, 0, 0) and (4, 0, 0) span no area, so no weights can be solved
    // for. The outputs are still written, as exactly equal thirds wherever q lies.
    ComputeBarycentric(p0, p1, p1 * 2.0f, Vector3f(9, 9, 9), b0, b1, b2);
    EXPECT_EQ(b0, 1.0f / 3.0f);
    EXPECT_EQ(b1, 1.0f / 3.0f);
    EXPECT_EQ(b2, 1.0f / 3.0f);
}

TEST(ComputeBarycentricTest, NearlyCollinearCornersGiveBoundedWeights)
{
    // Three points almost on a line, the middle one lifted by h times the length, at model
    // scales from 0.001 to 1000; q runs along the long side.
    //
    //   p0 ---------- p2 ---------- p1   (p2 lifted by h off the line)
    for (float scale : {0.001f, 1.0f, 1000.0f})
    {
        for (float h : {1e-3f, 1e-4f, 1e-5f, 1e-6f, 1e-7f})
        {
            for (float apex : {0.3f, 0.5f, 0.77f})
            {
                const Vector3f p0 = Vector3f(0.3f, -0.2f, 0.1f) * scale;
                const Vector3f p1 = Vector3f(1.3f, 0.4f, 0.5f) * scale;
                // The lift is perpendicular to p1 - p0. At h = 1e-7 it is about as small as the
                // rounding in p2 itself, so the computed triangle may have almost any tiny area.
                const Vector3f lift = Vector3f(-0.4f, 0.5f, 0.25f) * (h * scale);
                const Vector3f p2 = p0 + (p1 - p0) * apex + lift;
                for (float along : {0.1f, 0.25f, 0.5f, 0.9f})
                {
                    SCOPED_TRACE(::testing::Message() << "scale " << scale << ", h " << h
                                                      << ", apex " << apex << ", q " << along);
                    float b[3];
                    ComputeBarycentric(p0, p1, p2, p0 + (p1 - p0) * along, b[0], b[1], b[2]);
                    for (float w : b)
                    {
                        // As q lies on the side from p0 to p1, the ideal weights are 1 - along,
                        // along and 0. The bounds accept these as well as equal thirds, but not
                        // the huge values that come from dividing by a nearly vanishing area.
                        EXPECT_GE(w, -0.1f);
                        EXPECT_LE(w, 1.1f);
                    }
                }
            }
        }
    }
}

TEST(ComputeBarycentricTest, ThinButResolvedTrianglesKeepTheirWeights)
{
    // A needle whose angle at p2 is 2 degrees, at three scales: the weights are still exact.
    const float angle = 2.0f * Wm4::Math<float>::DEG_TO_RAD;
    for (float scale : {0.001f, 1.0f, 1000.0f})
    {
        SCOPED_TRACE(scale);
        const Vector3f p2(0, 0, 0);
        const Vector3f p0 = Vector3f(1, 0, 0) * scale;
        const Vector3f p1 = Vector3f(std::cos(angle), std::sin(angle), 0) * scale;
        float b0, b1, b2;
        // q is blended from the corners, so its weights are known beforehand. Equal thirds would
        // miss them by at least 0.08, far beyond the tolerance, so the collinear fallback must not
        // set in at this angle.
        ComputeBarycentric(p0, p1, p2, (p0 * 0.25f + p1 * 0.25f + p2 * 0.5f), b0, b1, b2);
        EXPECT_NEAR(b0, 0.25f, 1e-3f);
        EXPECT_NEAR(b1, 0.25f, 1e-3f);
        EXPECT_NEAR(b2, 0.5f, 1e-3f);
    }
}

TEST(ComputeBarycentricTest, NeedleWeightsDoNotDependOnWhichCornerIsLast)
{
    // A needle of tip angle t, with the tip as each of the three corners in turn, at three model
    // scales and off the origin; q blends the corners. The reference is the exact weights of the
    // same float points, worked out in long double.
    //
    //   tip ------------------------- e1
    //      `------------------------- e2   (angle t between the two long sides)
    const float blends[][3] = {{0.2f, 0.3f, 0.5f}, {0.6f, 0.2f, 0.2f}, {0.05f, 0.9f, 0.05f}};
    for (double degrees : {2.0, 0.9, 0.85, 0.5, 0.2, 0.1, 0.05})
    {
        const double t = degrees * 3.14159265358979323846 / 180.0;
        for (float scale : {0.001f, 1.0f, 1000.0f})
        {
            const Vector3f tip = Vector3f(0.2f, -0.1f, 0.3f) * scale;
            const Vector3f e1 = tip + Vector3f(1, 0, 0) * scale;
            const Vector3f e2 = tip + Vector3f(float(std::cos(t)), float(std::sin(t)), 0) * scale;
            for (int last = 0; last < 3; ++last)
            {
                Vector3f c[3];
                // The tip goes to each index in turn and the far ends follow cyclically: for last
                // = 1, e1 is c[2] and e2 is c[0].
                c[last] = tip;
                c[(last + 1) % 3] = e1;
                c[(last + 2) % 3] = e2;
                for (const auto& blend : blends)
                {
                    SCOPED_TRACE(::testing::Message()
                                 << degrees << " degrees, scale " << scale << ", tip at p" << last
                                 << ", blend " << blend[0] << " " << blend[1]);
                    // Rounding q to float shifts its true weights slightly away from the blend,
                    // the more so the thinner the needle. That is why the results are compared
                    // with weights recomputed from the rounded points.
                    const Vector3f q = c[0] * blend[0] + c[1] * blend[1] + c[2] * blend[2];
                    long double a[3], b[3], d[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        // The cast applies before the subtraction, so the difference is taken in
                        // the wider type and does not pick up float rounding.
                        a[k] = (long double)c[0][k] - c[2][k];
                        b[k] = (long double)c[1][k] - c[2][k];
                        d[k] = (long double)q[k] - c[2][k];
                    }
                    auto cross = [](const long double* u, const long double* v, long double* r)
                    {
                        r[0] = u[1] * v[2] - u[2] * v[1];
                        r[1] = u[2] * v[0] - u[0] * v[2];
                        r[2] = u[0] * v[1] - u[1] * v[0];
                    };
                    long double n[3], db[3], ad[3];
                    cross(a, b, n);
                    cross(d, b, db);
                    cross(a, d, ad);
                    // With d = w0 * a + w1 * b, d x b equals w0 * n and a x d equals w1 * n.
                    // Dotting with n and dividing by n . n isolates each weight. The divisor is
                    // thus the square of twice the triangle's area.
                    const long double area = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                    const long double w0 = (db[0] * n[0] + db[1] * n[1] + db[2] * n[2]) / area;
                    const long double w1 = (ad[0] * n[0] + ad[1] * n[1] + ad[2] * n[2]) / area;
                    float b0, b1, b2;
                    ComputeBarycentric(c[0], c[1], c[2], q, b0, b1, b2);
                    EXPECT_NEAR(b0, double(w0), 1e-3);
                    EXPECT_NEAR(b1, double(w1), 1e-3);
                    EXPECT_NEAR(b2, double(1 - w0 - w1), 1e-3);
                }
            }
        }
    }
}

TEST(TangentPlaneTest, ProjectKeepingDistance)
{
    const TangentPlane plane(Vector3f::UNIT_Z, Vector3f::ZERO);
    // The foot of (3, 0, 4) is (3, 0, 0); it is then pushed outwards until it is 5 from the origin
    // again, as the point was. A point straight above the origin has no direction to be pushed in
    // and lands on the origin.
    ExpectNear(plane.ProjectKeepingDistance(Vector3f(3, 0, 4)), Vector3f(5, 0, 0));
    EXPECT_EQ(plane.ProjectKeepingDistance(Vector3f(0, 0, 2)), Vector3f::ZERO);
    EXPECT_EQ(plane.ProjectKeepingDistance(Vector3f::ZERO), Vector3f::ZERO);

    // Off-origin plane: the distance is kept from the plane's origin.
    const TangentPlane shifted(Vector3f::UNIT_Z, Vector3f(1, 1, 1));
    // The constant is the dot product of normal and origin, here the height z = 1.
    EXPECT_EQ(shifted.constant, 1.0f);
    const Vector3f p(4, 1, 5);
    const Vector3f r = shifted.ProjectKeepingDistance(p);
    // From the origin (1, 1, 1) the offset is (3, 0, 4), of length 5, so the result lies 5 along x
    // at (6, 1, 1).
    ExpectNear(r, Vector3f(6, 1, 1));
    EXPECT_NEAR((r - shifted.origin).Length(), (p - shifted.origin).Length(), 1e-6f);

    // A zero normal projects nothing: the point comes back as it is.
    const TangentPlane none(Vector3f::ZERO, Vector3f(0.1f, 0.7f, -0.3f));
    for (const Vector3f& q : {Vector3f(1e-9f, 3, 2), Vector3f(-0.33f, 0.1f, 100)})
    {
        // Exact equality rules out a detour through the origin: subtracting 0.1 from 1e-9 and
        // adding it back in float would lose the small value.
        EXPECT_EQ(none.ProjectKeepingDistance(q), q);
    }
}

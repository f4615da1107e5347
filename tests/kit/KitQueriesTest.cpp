/*
 * Checks the single-precision ray-triangle and point-triangle queries against plain
 * double-precision references, along with the constants and value types they rest on. Random
 * inputs go to both the query and its reference and the answers are compared; tables of hand-made
 * cases then cover edges, corners, parallel rays and flat triangles, where random inputs seldom
 * land. Distance results pass through CheckedDistance, which also tests the weights, so that a
 * right distance with a wrong nearest point is caught.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "kit/ColorRGBA.h"
#include "kit/DistVector3Triangle3.h"
#include "kit/IntrRay3Triangle3.h"
#include "kit/Math.h"
#include "kit/Matrix3.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"

using Wm4::Vector3f;

namespace
{

// The references work in double so that their own rounding stays far below the tolerances allowed
// to the float queries.
struct V3d
{
    double x, y, z;
};

// Widening a float to double is exact, so the references see the very same input as the queries.
V3d D(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}
V3d Sub(const V3d& a, const V3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3d Add(const V3d& a, const V3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3d Scale(const V3d& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(const V3d& a, const V3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3d Cross(const V3d& a, const V3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const V3d& a)
{
    return std::sqrt(Dot(a, a));
}

/// Plain reference: intersect the plane, then test the three same-side conditions. Returns the
/// smallest signed edge margin (relative) in `margin` so callers can skip razor-thin cases.
bool ReferenceRayHit(const Wm4::Ray3f& ray, const Wm4::Triangle3f& tri, double& t, double& margin)
{
    const V3d o = D(ray.Origin), d = D(ray.Direction);
    const V3d a = D(tri.V[0]), b = D(tri.V[1]), c = D(tri.V[2]);
    const V3d n = Cross(Sub(b, a), Sub(c, a));
    const double dn = Dot(d, n);
    // |d . n| is |d| |n| times the sine of the angle between ray and plane. Scaling the bound by
    // both lengths makes this a limit on the angle alone, about 1e-6 radians.
    const double bound = 1e-6 * Length(d) * Length(n);
    margin = 1.0;
    if (std::fabs(dn) <= bound)
    {
        // How far the ray is from the parallel limit, relative to it: an exactly parallel ray gets
        // 1 and is compared, one close to the limit gets almost 0 and is skipped. A zero direction
        // or a triangle without area has no bound and gets 0.
        margin = bound > 0.0 ? std::fabs(std::fabs(dn) - bound) / bound : 0.0;
        return false;
    }
    // Counts in lengths of d, which need not be unit.
    t = Dot(Sub(a, o), n) / dn;
    const V3d p = Add(o, Scale(d, t));
    const double nn = Dot(n, n);
    // Twice the area of the triangle p, b, c relative to the whole, which is the weight of corner
    // a. The three weights sum to 1, and all are non-negative exactly when p is inside or on the
    // border. As n comes from the same winding, both faces count.
    const double w0 = Dot(Cross(Sub(b, p), Sub(c, p)), n) / nn;
    const double w1 = Dot(Cross(Sub(c, p), Sub(a, p)), n) / nn;
    const double w2 = Dot(Cross(Sub(a, p), Sub(b, p)), n) / nn;
    // t is included because an origin almost on the plane could get either sign of t from
    // rounding.
    margin = std::min({std::fabs(w0), std::fabs(w1), std::fabs(w2), std::fabs(t)});
    return t >= 0.0 && w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0;
}

double SegmentDistance(const V3d& p, const V3d& a, const V3d& b)
{
    const V3d ab = Sub(b, a);
    const double len2 = Dot(ab, ab);
    // A segment of no length uses its start point, which avoids dividing by zero.
    double s = len2 > 0.0 ? Dot(Sub(p, a), ab) / len2 : 0.0;
    // Keeps the nearest point between the ends. From a = 0 to b = 1 on the x axis, a point at x =
    // 3 gives s = 3, cut to 1, and so a distance of 2.
    s = std::clamp(s, 0.0, 1.0);
    return Length(Sub(p, Add(a, Scale(ab, s))));
}

/// Plain reference: the projection onto the plane when it falls inside, else the nearest side.
double ReferenceDistance(const Vector3f& point, const Wm4::Triangle3f& tri)
{
    const V3d p = D(point), a = D(tri.V[0]), b = D(tri.V[1]), c = D(tri.V[2]);
    double best =
        std::min({SegmentDistance(p, a, b), SegmentDistance(p, b, c), SegmentDistance(p, c, a)});
    const V3d n = Cross(Sub(b, a), Sub(c, a));
    const double nn = Dot(n, n);
    // Without area there is no plane, and the nearest side already is the answer.
    if (nn > 0.0)
    {
        // h counts in lengths of n, not in units of distance. With legs of 2, n is (0, 0, 4); a
        // point 2 above gives h = 8 / 16 = 0.5, and the distance is 0.5 * 4 = 2.
        const double h = Dot(Sub(p, a), n) / nn;
        const V3d q = Sub(p, Scale(n, h));
        const double w0 = Dot(Cross(Sub(b, q), Sub(c, q)), n);
        const double w1 = Dot(Cross(Sub(c, q), Sub(a, q)), n);
        const double w2 = Dot(Cross(Sub(a, q), Sub(b, q)), n);
        // Only the signs matter here, so the weights are not divided by nn.
        if (w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0)
        {
            best = std::min(best, std::fabs(h) * std::sqrt(nn));
        }
    }
    return best;
}

/// Runs the distance query and checks the contract on its weights: finite, summing to 1, and
/// rebuilding a point at the reported distance.
float CheckedDistance(const Vector3f& point, const Wm4::Triangle3f& tri, float* weights = nullptr)
{
    Wm4::DistVector3Triangle3<float> query(point, tri);
    const float distance = query.Get();
    EXPECT_TRUE(std::isfinite(distance));
    V3d rebuilt{0, 0, 0};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const float w = query.GetTriangleBary(i);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_GE(w, -1e-6f);
        sum += w;
        rebuilt = Add(rebuilt, Scale(D(tri.V[i]), w));
        if (weights != nullptr)
        {
            // Copied out only on request; the array must hold three values.
            weights[i] = w;
        }
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    // Float rounding grows with the size of the coordinates, so the tolerance grows with the
    // point's distance from the origin.
    const double scale = 1.0 + Length(D(point));
    EXPECT_NEAR(Length(Sub(D(point), rebuilt)), distance, 2e-5 * scale);
    return distance;
}

Wm4::Triangle3f UnitTriangle()
{
    // Wound so that its normal is (0, 0, 1).
    return Wm4::Triangle3f(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0));
}

}  // namespace

TEST(KitConstantsTest, MatchTheLibraryValues)
{
    using M = Wm4::Math<float>;
    EXPECT_EQ(M::PI, float(4.0 * std::atan(1.0)));
    EXPECT_EQ(M::PI, 3.1415927f);
    // Both factors are rounded to float before they are multiplied; rounding the exact quotient
    // only once need not give the same bits.
    EXPECT_EQ(M::DEG_TO_RAD, M::PI * float(1.0 / 180.0));
    EXPECT_EQ(M::DEG_TO_RAD, 0.017453294f);
    // 2^-23 is the gap between 1 and the next float.
    EXPECT_EQ(M::EPSILON, std::ldexp(1.0f, -23));
    EXPECT_EQ(M::ZERO_TOLERANCE, 1e-6f);
    // The half turn that RotationBetween uses is one unit in the last place above PI.
    EXPECT_EQ(180.0f * M::DEG_TO_RAD, std::nextafter(M::PI, 4.0f));
}

TEST(KitValueTypesTest, BehaveAsPlainTuples)
{
    EXPECT_EQ(Vector3f::UNIT_X.Cross(Vector3f::UNIT_Y), Vector3f::UNIT_Z);
    EXPECT_EQ(Vector3f(1, 2, 3).Dot(Vector3f(4, 5, 6)), 32.0f);
    // The scaling binds tighter than the minus: (1, 2, 3) - (2, 2, 2).
    EXPECT_EQ(Vector3f(1, 2, 3) - Vector3f(1, 1, 1) * 2.0f, Vector3f(-1, 0, 1));
    EXPECT_EQ(Wm4::Vector2f::ZERO, Wm4::Vector2f(0, 0));
    const Wm4::Matrix3f m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_EQ(m * Vector3f(1, 0, 0), Vector3f(1, 4, 7));  // column vectors, rows stored first
    EXPECT_EQ(Wm4::Matrix3f::IDENTITY * Vector3f(3, 4, 5), Vector3f(3, 4, 5));
    EXPECT_EQ(Wm4::ColorRGBA(), Wm4::ColorRGBA(0, 0, 0, 0));
    Wm4::ColorRGBA c(0.1f, 0.2f, 0.3f, 0.4f);
    Wm4::ColorRGBA copy;
    copy = c;
    EXPECT_EQ(copy, c);
    EXPECT_EQ(Wm4::ColorRGBA::WHITE, Wm4::ColorRGBA(1, 1, 1, 1));
}

TEST(IntrRay3Triangle3Test, AgreesWithAPlainReferenceOnRandomRays)
{
    // The fixed seed lets a failing case number be reproduced with the same standard library.
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    int compared = 0, hits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const Wm4::Triangle3f tri(Vector3f(coord(rng), coord(rng), coord(rng)),
                                  Vector3f(coord(rng), coord(rng), coord(rng)),
                                  Vector3f(coord(rng), coord(rng), coord(rng)));
        // A point inside the triangle, then moved by up to 1 on each axis, so that the rays give a
        // good mix of hits and misses.
        Vector3f target = tri.V[0] * 0.4f + tri.V[1] * 0.4f + tri.V[2] * 0.2f;
        target += Vector3f(coord(rng), coord(rng), coord(rng)) * 0.5f;
        const Vector3f origin(coord(rng), coord(rng), coord(rng));
        // Directions of assorted lengths: the query must not assume unit length.
        const float length = std::ldexp(1.0f, int(rng() % 7) - 3);
        const Wm4::Ray3f ray(origin, (target - origin) * length);
        double t = 0.0, margin = 0.0;
        const bool expected = ReferenceRayHit(ray, tri, t, margin);
        if (margin < 1e-5)
        {
            continue;  // too close to an edge, the plane or the origin for a fair verdict
        }
        ++compared;
        Wm4::IntrRay3Triangle3<float> query(ray, tri);
        ASSERT_EQ(query.Find(), expected) << "case " << i;
        if (expected)
        {
            ++hits;
            // The allowance is relative for large t, where a float carries a larger absolute
            // error.
            EXPECT_NEAR(query.GetRayT(), t, 1e-4 * (1.0 + std::fabs(t)));
        }
    }
    // Guards the test itself: of the 20000 cases, few may be skipped and enough must be hits, or
    // the agreement would prove little.
    EXPECT_GT(compared, 19000);
    EXPECT_GT(hits, 3000);
}

TEST(IntrRay3Triangle3Test, HardCases)
{
    // Unit triangle in z = 0 (N = (0, 0, 1)); rays come down from z = 1 unless stated.
    //   y
    //   2
    //   |`.
    //   0--1  x
    struct Case
    {
        const char* name;
        Vector3f origin;
        Vector3f direction;
        bool hit;
        float t;
    };
    // The border belongs to the triangle, and so does t = 0. In the last row the ray sinks 2e-6
    // per unit of t from z = 0.001, so it lands at t = 500 and x = -499.7 + 500 = 0.3. The row
    // above would reach the plane at t = 1000, but it is refused for its angle.
    const Case cases[] = {
        {"interior", {0.2f, 0.2f, 1}, {0, 0, -1}, true, 1.0f},
        {"from below (two-sided)", {0.2f, 0.2f, -1}, {0, 0, 1}, true, 1.0f},
        {"long direction is not normalised", {0.2f, 0.2f, 1}, {0, 0, -4}, true, 0.25f},
        {"through edge 0-1", {0.5f, 0, 1}, {0, 0, -1}, true, 1.0f},
        {"through the hypotenuse", {0.5f, 0.5f, 1}, {0, 0, -1}, true, 1.0f},
        {"through vertex 0", {0, 0, 1}, {0, 0, -1}, true, 1.0f},
        {"through vertex 1", {1, 0, 1}, {0, 0, -1}, true, 1.0f},
        {"through vertex 2", {0, 1, 1}, {0, 0, -1}, true, 1.0f},
        {"just outside edge 0-1", {0.5f, -1e-4f, 1}, {0, 0, -1}, false, 0},
        {"just beyond vertex 1", {1.0001f, 0, 1}, {0, 0, -1}, false, 0},
        {"origin on the triangle, t = 0", {0.25f, 0.25f, 0}, {0, 0, 1}, true, 0.0f},
        {"origin on a vertex, t = 0", {1, 0, 0}, {0.3f, 0.2f, -1}, true, 0.0f},
        {"triangle behind the ray", {0.2f, 0.2f, 1}, {0, 0, 1}, false, 0},
        {"parallel, in the plane", {-1, 0.2f, 0}, {1, 0, 0}, false, 0},
        {"parallel, above the plane", {-1, 0.2f, 1}, {1, 0, 0}, false, 0},
        {"|D.N| = 1e-6 counts as parallel", {-1000, 0.2f, 0.001f}, {1, 0, -1e-6f}, false, 0},
        {"|D.N| = 2e-6 is steep enough", {-499.7f, 0.2f, 0.001f}, {1, 0, -2e-6f}, true, 500.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Wm4::Triangle3f tri = UnitTriangle();
        const Wm4::Ray3f ray(c.origin, c.direction);
        Wm4::IntrRay3Triangle3<float> query(ray, tri);
        ASSERT_EQ(query.Find(), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(query.GetRayT(), c.t, 1e-4f * (1.0f + c.t));
        }
    }
}

TEST(IntrRay3Triangle3Test, ParallelTestDependsOnlyOnTheAngle)
{
    // A right triangle of legs s in z = 0, met at (s/4, s/4) by rays that rise at an angle a
    // above the plane: the verdict must not change with the triangle's size or |D|.
    //   y
    //   s
    //   |`.
    //   0--s  x
    struct Case
    {
        const char* name;
        double angle;
        bool hit;
    };
    // For such small angles the sine equals the angle, so 2e-6 and 5e-7 lie on either side of the
    // limit of 1e-6.
    const Case cases[] = {
        {"head on", 1.5707963267948966, true},
        {"grazing at 1e-3 radians", 1e-3, true},
        {"grazing at 2e-6 radians", 2e-6, true},
        {"at 5e-7 radians counts as parallel", 5e-7, false},
    };
    for (const Case& c : cases)
    {
        // N shrinks with the square of the legs: for s = 1e-5 its length is 1e-10. A fixed bound
        // on |D.N| would then call even a head-on ray parallel.
        for (float s : {1e-5f, 1e-3f, 0.1f, 1.0f, 1e3f})
        {
            for (float length : {1e-3f, 1.0f, 100.0f})
            {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", legs " << s << ", |D| " << length);
                const Wm4::Triangle3f tri(Vector3f(0, 0, 0), Vector3f(s, 0, 0), Vector3f(0, s, 0));
                // The z part is negative, so the ray runs down to the plane.
                const Vector3f unit(float(std::cos(c.angle)), 0.0f, float(-std::sin(c.angle)));
                const Vector3f target(s / 4, s / 4, 0);
                // Start a distance s above the target's point along the ray.
                const Wm4::Ray3f ray(target - unit * s, unit * length);
                Wm4::IntrRay3Triangle3<float> query(ray, tri);
                ASSERT_EQ(query.Find(), c.hit);
                if (c.hit)
                {
                    // t counts lengths of D, so t * |D| is the distance travelled. With s = 1 and
                    // |D| = 100, t is 0.01 and the product is 1 again.
                    EXPECT_NEAR(query.GetRayT() * length, s, 1e-4 * s);
                }
            }
        }
    }
}

TEST(IntrRay3Triangle3Test, RayThroughASharedEdgeHitsBothNeighbours)
{
    const Wm4::Triangle3f left(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0));
    const Wm4::Triangle3f right(Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0));
    for (float u : {0.0f, 0.125f, 0.3f, 0.5f, 0.7f, 1.0f})
    {
        SCOPED_TRACE(u);
        // (u, 1 - u) runs along the shared diagonal, with its two end corners at u = 0 and u = 1.
        // If border points did not count for both triangles, a ray could slip through the seam of
        // a mesh.
        const Wm4::Ray3f ray(Vector3f(u, 1 - u, 2), Vector3f(0, 0, -1));
        EXPECT_TRUE((Wm4::IntrRay3Triangle3<float>(ray, left).Find()));
        EXPECT_TRUE((Wm4::IntrRay3Triangle3<float>(ray, right).Find()));
    }
}

TEST(DistVector3Triangle3Test, AgreesWithAPlainReferenceOnRandomPoints)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    for (int i = 0; i < 20000; ++i)
    {
        const Wm4::Triangle3f tri(Vector3f(coord(rng), coord(rng), coord(rng)),
                                  Vector3f(coord(rng), coord(rng), coord(rng)),
                                  Vector3f(coord(rng), coord(rng), coord(rng)));
        const Vector3f point(coord(rng), coord(rng), coord(rng));
        const float distance = CheckedDistance(point, tri);
        // No case is skipped here, unlike with the rays: the distance changes continuously across
        // edges, so rounding cannot flip the result.
        ASSERT_NEAR(distance, ReferenceDistance(point, tri), 2e-5) << "case " << i;
    }
}

TEST(DistVector3Triangle3Test, HardCases)
{
    const Wm4::Triangle3f unit = UnitTriangle();
    // Three triangles without area follow: corners in a line, two corners equal, and all three
    // equal.
    const Wm4::Triangle3f segment(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0));
    const Wm4::Triangle3f doubled(Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    const Wm4::Triangle3f point(Vector3f(1, 1, 1), Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    struct Case
    {
        const char* name;
        // A reference, not a copy: the loop below tells the triangles apart by address.
        const Wm4::Triangle3f& tri;
        Vector3f p;
        float distance;
        float w[3];
    };
    // Weights are listed in corner order. For example, (1, 1, 0) is nearest to (0.5, 0.5, 0), the
    // middle of side 1-2, so the distance is sqrt(0.5) and the weights are 0, 0.5, 0.5.
    const Case cases[] = {
        {"above the interior", unit, {0.25f, 0.25f, 2}, 2, {0.5f, 0.25f, 0.25f}},
        {"on the triangle", unit, {0.25f, 0.5f, 0}, 0, {0.25f, 0.25f, 0.5f}},
        {"on edge 0-1", unit, {0.5f, 0, 0}, 0, {0.5f, 0.5f, 0}},
        {"on the hypotenuse", unit, {0.5f, 0.5f, 0}, 0, {0, 0.5f, 0.5f}},
        {"on vertex 2", unit, {0, 1, 0}, 0, {0, 0, 1}},
        {"beyond vertex 1", unit, {2, -1, 0}, std::sqrt(2.0f), {0, 1, 0}},
        {"beyond vertex 0", unit, {-1, -1, 1}, std::sqrt(3.0f), {1, 0, 0}},
        {"outside the hypotenuse", unit, {1, 1, 0}, std::sqrt(0.5f), {0, 0.5f, 0.5f}},
        {"segment, beside its middle", segment, {1.5f, 1, 0}, 1, {0, 0.5f, 0.5f}},
        {"segment, beyond its end", segment, {3, 0, 0}, 1, {0, 0, 1}},
        {"two equal corners", doubled, {0.5f, 0, 3}, 3, {0.5f, 0, 0.5f}},
        {"a point", point, {1, 1, 3}, 2, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float w[3];
        EXPECT_NEAR(CheckedDistance(c.p, c.tri, w), c.distance, 1e-6f);
        // With two equal corners, 0.5, 0, 0.5 and 0, 0.5, 0.5 name the same point. CheckedDistance
        // still tests such weights by rebuilding the point.
        if (&c.tri != &point && &c.tri != &doubled)
        {
            // Weights are unique only for a triangle with distinct corners.
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_NEAR(w[i], c.w[i], 1e-6f) << "weight " << i;
            }
        }
    }
}

TEST(DistVector3Triangle3Test, NearlyFlatTrianglesStayFinite)
{
    // Slivers whose area underflows relative to their size go the degenerate way; just short
    // of that they must still agree with the reference.
    for (float h : {0.0f, 1e-30f, 1e-12f, 1e-10f, 1e-8f, 1e-7f, 1e-6f, 1e-4f})
    {
        SCOPED_TRACE(h);
        const Wm4::Triangle3f sliver(Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(1, h, 0));
        // The points lie beside the sliver, beyond its end, on its long side, and on and above its
        // centroid, whose height is (0 + 0 + h) / 3.
        for (const Vector3f& p : {Vector3f(1, 0.5f, 0), Vector3f(1, -0.5f, 1), Vector3f(3, 0, 0),
                                  Vector3f(1, 0, 0), Vector3f(1, h / 3, 0), Vector3f(1, h / 3, 5)})
        {
            EXPECT_NEAR(CheckedDistance(p, sliver), ReferenceDistance(p, sliver), 1e-5);
        }
    }
}

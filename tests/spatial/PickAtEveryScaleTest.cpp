#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "TreeTestSupport.h"
#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"
#include "spatial/TriangleBoxTree.h"
#include "support/ScaledMesh.h"

using tree_test::LoadObj;
using tree_test::SANITIZED;
using tree_test::Unit;
using Wm4::Vector3f;

namespace
{

const float SCALES[] = {0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 1000.0f};

/// The mesh's triangles as double corners, for the brute force.
struct DoubleSoup
{
    explicit DoubleSoup(const TriangleMesh& mesh)
    {
        for (int t = 0; t < mesh.GetMaxTriangleID(); ++t)
        {
            Vector3f p[3];
            mesh.GetTrianglePositions(t, p, nullptr);
            for (const Vector3f& v : p)
            {
                corners.insert(corners.end(), {double(v.x), double(v.y), double(v.z)});
            }
        }
    }
    std::size_t Count() const { return corners.size() / 9; }

    std::vector<double> corners;
};

/// A hit of the brute force: the nearest triangle the exact ray meets, with how far inside it the
/// ray passes (the smallest barycentric weight) and the sine of its angle with the plane.
struct ReferenceHit
{
    int triangle = -1;
    double t = 0.0;
    double margin = 0.0;
    double sine = 0.0;
};

/// Intersects the ray (o, d) with triangle i of the soup in double precision, with no tolerance
/// but an exactly zero determinant. Weights may be slightly negative: margin tells.
bool IntersectExactly(const DoubleSoup& soup, std::size_t i, const double (&o)[3],
                      const double (&d)[3], double& t, double& margin, double& sine)
{
    const double* c = &soup.corners[9 * i];
    const double e1[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
    const double e2[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0.0)
    {
        return false;
    }
    const double q[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    const double u = (q[0] * p[0] + q[1] * p[1] + q[2] * p[2]) / det;
    const double r[3] = {q[1] * e1[2] - q[2] * e1[1], q[2] * e1[0] - q[0] * e1[2],
                         q[0] * e1[1] - q[1] * e1[0]};
    const double v = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / det;
    t = (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
    margin = std::min({u, v, 1.0 - u - v});
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double dLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    sine = std::fabs(det) / (nLength * dLength);
    return true;
}

ReferenceHit BruteForcePick(const DoubleSoup& soup, const Vector3f& origin,
                            const Vector3f& direction)
{
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {direction.x, direction.y, direction.z};
    ReferenceHit best;
    for (std::size_t i = 0; i < soup.Count(); ++i)
    {
        double t = 0.0, margin = 0.0, sine = 0.0;
        if (IntersectExactly(soup, i, o, d, t, margin, sine) && margin >= 0.0 && t >= 0.0 &&
            (best.triangle < 0 || t < best.t))
        {
            best = ReferenceHit{int(i), t, margin, sine};
        }
    }
    return best;
}

struct PickRay
{
    Vector3f origin;
    Vector3f direction;
};

/// Rays at a unit-sized mesh, each aimed at a point well inside a random triangle: half of them
/// steep, half grazing the triangle's plane at 1e-3 to 1e-1 radians.
std::vector<PickRay> MakeRays(const TriangleMesh& mesh, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, mesh.GetMaxTriangleID() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<PickRay> rays;
    while (int(rays.size()) < count)
    {
        Vector3f p[3];
        mesh.GetTrianglePositions(pick(rng), p, nullptr);
        const Vector3f cross = (p[1] - p[0]).Cross(p[2] - p[0]);
        float w[3] = {unit(rng), unit(rng), unit(rng)};
        const float sum = w[0] + w[1] + w[2];
        if (!(cross.Length() > 0.0f) || std::min({w[0], w[1], w[2]}) < 0.1f * sum)
        {
            continue;
        }
        const Vector3f target = (p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / sum;
        const Vector3f normal = Unit(cross);
        Vector3f direction;
        if (rays.size() % 2 == 0)
        {
            direction = Unit(Vector3f(gauss(rng), gauss(rng), gauss(rng)));
            if (std::fabs(direction.Dot(normal)) < 0.2f)
            {
                continue;
            }
        }
        else
        {
            const Vector3f random(gauss(rng), gauss(rng), gauss(rng));
            const Vector3f tangent = Unit(random - normal * random.Dot(normal));
            const float angle = std::pow(10.0f, -3.0f + 2.0f * unit(rng));
            direction = Unit(tangent * std::cos(angle) - normal * std::sin(angle));
        }
        const float distance = 0.2f + 1.8f * unit(rng);
        rays.push_back(PickRay{target - direction * distance, direction});
    }
    return rays;
}

/// A ray whose answer rounding cannot change: well inside its triangle and not near parallel.
bool IsClearCut(const ReferenceHit& hit)
{
    return hit.triangle >= 0 && hit.margin >= 1e-3 && hit.sine >= 1e-5;
}

/// Picks every ray (origin scaled by s) through the tree on mesh and judges each answer against
/// the brute force: a clear-cut ray must get the brute force's triangle and point; any other
/// ray the exact line meets at a fair angle must hit, and whatever it hits must be a triangle the
/// exact ray meets at the nearest distance, to rounding. found gets the tree's triangles (-1 for
/// none), clear is cleared for the rays that are not clear-cut, reference gets the brute force's
/// triangles.
void ExpectBruteForcePicks(const TriangleMesh& mesh, const std::vector<PickRay>& rays, float s,
                           std::vector<int>& found, std::vector<bool>& clear,
                           std::vector<int>& reference)
{
    const DoubleSoup soup(mesh);
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    found.assign(rays.size(), -1);
    reference.assign(rays.size(), -1);
    clear.resize(rays.size(), true);
    int failures = 0;
    for (std::size_t r = 0; r < rays.size() && failures < 5; ++r)
    {
        const Vector3f origin = rays[r].origin * s;
        const Vector3f& direction = rays[r].direction;
        const ReferenceHit expected = BruteForcePick(soup, origin, direction);
        reference[r] = expected.triangle;
        Vector3f hit;
        int triangle = -1;
        const bool picked = tree.Pick(origin, direction, hit, triangle);
        found[r] = picked ? triangle : -1;
        const double tolerance = 1e-5 * (origin.Length() + expected.t);
        const bool clearCut = IsClearCut(expected);
        clear[r] = clear[r] && clearCut;
        if (clearCut)
        {
            const Vector3f point = origin + direction * float(expected.t);
            if (!picked || triangle != expected.triangle || (hit - point).Length() > tolerance)
            {
                ++failures;
                ADD_FAILURE() << "ray " << r << ": tree " << found[r] << ", brute force "
                              << expected.triangle << " at " << expected.t << " (sine "
                              << expected.sine << ")";
            }
        }
        else if (picked)
        {
            // Near an edge or nearly parallel: any triangle the exact ray meets at the nearest
            // distance, to rounding, is a right answer.
            const double o[3] = {origin.x, origin.y, origin.z};
            const double d[3] = {direction.x, direction.y, direction.z};
            double t = 0.0, margin = 0.0, sine = 0.0;
            const bool meets =
                IntersectExactly(soup, std::size_t(triangle), o, d, t, margin, sine) &&
                margin > -1e-4;
            if (!meets || expected.triangle < 0 || t > expected.t + tolerance)
            {
                ++failures;
                ADD_FAILURE() << "ray " << r << ": tree " << triangle
                              << " is not the nearest surface (brute force " << expected.triangle
                              << ")";
            }
        }
        else if (expected.triangle >= 0 && expected.sine >= 1e-5)
        {
            ++failures;
            ADD_FAILURE() << "ray " << r << " falls through triangle " << expected.triangle
                          << " at an edge (margin " << expected.margin << ")";
        }
    }
}

class PickAtEveryScaleTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PickAtEveryScaleTest, PicksTheBruteForceTriangleAndPointAtEveryScale)
{
    TriangleMesh unitMesh;
    ASSERT_TRUE(LoadObj(std::string(TEST_DATA_DIR) + "/meshes/" + GetParam(), unitMesh));
    const bool large = unitMesh.GetTriangleCount() > 50000;
    const int rayCount = SANITIZED ? (large ? 16 : 40) : 200;
    const std::vector<PickRay> rays = MakeRays(unitMesh, rayCount, 1212);

    // answers[scale][ray]: the tree's triangle, or -1; clear[ray]: clear-cut at every scale.
    std::vector<std::vector<int>> answers;
    std::vector<bool> clear(rays.size(), true);
    std::vector<int> referenceAtUnit;
    for (float s : SCALES)
    {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        TriangleMesh mesh;
        testmesh::ScaledCopy(unitMesh, s, mesh);
        std::vector<int> found, reference;
        ExpectBruteForcePicks(mesh, rays, s, found, clear, reference);
        answers.push_back(found);
        if (s == 1.0f)
        {
            referenceAtUnit = reference;
        }
    }

    // A ray scaled with the model picks the same triangle at every scale.
    int clearCount = 0;
    for (std::size_t r = 0; r < rays.size(); ++r)
    {
        if (!clear[r])
        {
            continue;
        }
        ++clearCount;
        for (std::size_t k = 0; k < answers.size(); ++k)
        {
            EXPECT_EQ(answers[k][r], referenceAtUnit[r])
                << "ray " << r << " at scale " << SCALES[k];
        }
    }
    // Grazing rays near an edge may fall out at some scale; most rays must be judged exactly.
    EXPECT_GT(clearCount, rayCount * 3 / 4);
}

// Opt-in, for a mesh too big to load in every CI run (a scan of millions of triangles, made by
// subdividing a shared mesh): TESSIVAL_BIG_MESH names the OBJ file.
TEST(PickBigMeshTest, SteepAndGrazingRaysMatchBruteForceOnMillionsOfTriangles)
{
    const char* path = std::getenv("TESSIVAL_BIG_MESH");
    if (path == nullptr || *path == '\0')
    {
        GTEST_SKIP() << "TESSIVAL_BIG_MESH is not set";
    }
    TriangleMesh mesh;
    ASSERT_TRUE(LoadObj(path, mesh)) << path;
    const int rayCount = SANITIZED ? 20 : 400;
    const std::vector<PickRay> rays = MakeRays(mesh, rayCount, 3300);
    std::vector<int> found, reference;
    std::vector<bool> clear;
    ExpectBruteForcePicks(mesh, rays, 1.0f, found, clear, reference);
    int hits = 0, clearCount = 0;
    for (std::size_t r = 0; r < rays.size(); ++r)
    {
        hits += found[r] >= 0 ? 1 : 0;
        clearCount += clear[r] ? 1 : 0;
    }
    std::cout << mesh.GetTriangleCount() << " triangles: " << hits << " of " << rayCount
              << " rays hit, " << clearCount << " clear-cut" << std::endl;
    EXPECT_GT(clearCount, rayCount / 2);
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, PickAtEveryScaleTest,
                         ::testing::ValuesIn(tree_test::SharedMeshFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param)
                         { return tree_test::MeshTestName(param.param); });

/// Hits of a 60 x 60 grid of rays along -z over the mesh's box, through the tree.
int GridHits(const TriangleMesh& unitMesh, float s)
{
    TriangleMesh mesh;
    testmesh::ScaledCopy(unitMesh, s, mesh);
    Vector3f low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
    for (int v = 0; v < unitMesh.GetMaxVertexID(); ++v)
    {
        Vector3f p;
        unitMesh.GetPosition(v, p);
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    const int n = 60;
    int hits = 0;
    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < n; ++j)
        {
            const Vector3f at(low.x + (high.x - low.x) * (float(i) + 0.5f) / float(n),
                              low.y + (high.y - low.y) * (float(j) + 0.5f) / float(n),
                              high.z + 1.0f);
            Vector3f hit;
            int triangle = -1;
            hits += tree.Pick(at * s, Vector3f(0, 0, -1), hit, triangle) ? 1 : 0;
        }
    }
    return hits;
}

TEST(PickGridTest, RayGridHitsAsOftenAtEveryScale)
{
    // The start-up model: a grid over it along -z meets it as often whatever its unit.
    TriangleMesh doghead;
    ASSERT_TRUE(LoadObj(std::string(TEST_DATA_DIR) + "/../../data/doghead.obj", doghead));
    const int atUnit = GridHits(doghead, 1.0f);
    EXPECT_GT(atUnit, 2000);
    for (float s : {0.001f, 0.003f, 0.01f, 0.03f, 10.0f, 1000.0f})
    {
        EXPECT_NEAR(GridHits(doghead, s), atUnit, 2) << "scale " << s << ", " << atUnit << " at 1";
    }
}

}  // namespace

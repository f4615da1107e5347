#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "geometry/GeometryHelpers.h"
#include "param/GeodesicParameterizer.h"
#include "param/ParamTestSupport.h"
#include "param/ReferenceParameterizer.h"
#include "support/MeshFixtures.h"

namespace
{

using paramtest::ReferenceParameterizer;

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

/// Compares everything a computation leaves behind: visited order, every record's distance,
/// coordinates, state and parent, and the UV sets both write.
void ExpectSameResult(const GeodesicParameterizer& real, const ReferenceParameterizer& reference,
                      TriangleMesh& mesh)
{
    ASSERT_EQ(real.GetRecordCount(), int(reference.records.size()));
    const std::vector<ParamVertex*>& visited = real.GetVisited();
    ASSERT_EQ(visited.size(), reference.visited.size());
    for (std::size_t i = 0; i < visited.size(); ++i)
    {
        ASSERT_EQ(visited[i]->vertex, reference.visited[i]->vertex) << "visited " << i;
    }
    for (int i = 0; i < real.GetRecordCount(); ++i)
    {
        const ParamVertex& r = real.GetRecord(i);
        const ReferenceParameterizer::Record& e = *reference.records[std::size_t(i)];
        ASSERT_EQ(r.vertex, e.vertex);
        ASSERT_TRUE(SameBits(r.distance, e.distance))
            << "record " << i << ": " << r.distance << " vs " << e.distance;
        ASSERT_TRUE(SameBits(r.uv.x, e.uv.x) && SameBits(r.uv.y, e.uv.y))
            << "record " << i << ": (" << r.uv.x << ", " << r.uv.y << ") vs (" << e.uv.x << ", "
            << e.uv.y << ")";
        ASSERT_EQ(int(r.state), int(e.state)) << "record " << i;
        const int parent = r.parent == nullptr ? -2 : r.parent->vertex;
        const int expected = e.parent == nullptr ? -2 : e.parent->vertex;
        ASSERT_EQ(parent, expected) << "record " << i;
    }
    while (!mesh.HasUVSet(1))
    {
        mesh.AppendUVSet();
    }
    real.WriteUVs(mesh, 0);
    reference.WriteUVs(mesh, 1);
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        Wm4::Vector2f a, b;
        const bool hasA = mesh.GetVertexUV(*it, 0, a);
        const bool hasB = mesh.GetVertexUV(*it, 1, b);
        ASSERT_EQ(hasA, hasB) << "vertex " << *it;
        if (hasA)
        {
            ASSERT_TRUE(SameBits(a.x, b.x) && SameBits(a.y, b.y)) << "vertex " << *it;
        }
    }
}

/// A surface point on triangle t with weights (w, (1 - w) / 2, (1 - w) / 2), its interpolated
/// normal, and the frame from that normal turned by angle about it.
void SurfacePoint(const TriangleMesh& mesh, int t, float w, float angle, Wm4::Vector3f& point,
                  LocalFrame& frame)
{
    Wm4::Vector3f p[3], n[3];
    mesh.GetTrianglePositions(t, p, n);
    const float o = (1.0f - w) * 0.5f;
    point = p[0] * w + p[1] * o + p[2] * o;
    Wm4::Vector3f normal = n[0] * w + n[1] * o + n[2] * o;
    Normalize(normal);
    frame = LocalFrame(point, normal);
    frame.Rotate(AxisAngleMatrix(frame.axis[2], angle));
}

struct MeshCase
{
    const char* file;
    int firstTriangle;
};

class ReferenceMatchTest : public ::testing::TestWithParam<MeshCase>
{
};

TEST_P(ReferenceMatchTest, DragRadiusAndTurnGiveBitIdenticalResults)
{
    TriangleMesh mesh;
    ASSERT_TRUE(paramtest::LoadObj(paramtest::MeshPath(GetParam().file), mesh));
    mesh.AppendUVSet();
    GeodesicParameterizer real;
    ReferenceParameterizer reference;
    real.Initialize(mesh);
    reference.Initialize(mesh);
    float minimum, longest, average;
    mesh.GetEdgeLengthStats(minimum, longest, average);

    // A drag over consecutive triangles while the radius grows and shrinks and the frame turns.
    const int steps = 14;
    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE("step " + std::to_string(step));
        const int t = (GetParam().firstTriangle + step * 3) % mesh.GetTriangleCount();
        const float radius = 0.05f + 0.03f * float(step % 7);
        Wm4::Vector3f point;
        LocalFrame frame;
        SurfacePoint(mesh, t, step == 4 ? 1.0f : 0.2f + 0.05f * float(step), 0.4f * float(step),
                     point, frame);
        real.Compute(point, radius + longest, frame);
        reference.Compute(point, radius + longest, frame);
        ASSERT_FALSE(real.GetVisited().empty());
        ExpectSameResult(real, reference, mesh);
    }
    // A limit of 0 and a point off the surface, then a new binding of the same mesh.
    Wm4::Vector3f point;
    LocalFrame frame;
    SurfacePoint(mesh, GetParam().firstTriangle, 0.5f, 1.0f, point, frame);
    real.Compute(point, 0.0f, frame);
    reference.Compute(point, 0.0f, frame);
    ExpectSameResult(real, reference, mesh);
    real.Initialize(mesh);
    reference.Initialize(mesh);
    real.Compute(point, 0.2f, frame);
    reference.Compute(point, 0.2f, frame);
    ExpectSameResult(real, reference, mesh);
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, ReferenceMatchTest,
                         ::testing::Values(MeshCase{"lion-head.obj", 100},
                                           MeshCase{"elephant-with-holes.obj", 2000}),
                         [](const ::testing::TestParamInfo<MeshCase>& param)
                         { return param.index == 0 ? std::string("LionHead") : "Elephant"; });

// On a regular grid many records share a distance, so the queue's tie order decides which is
// frozen first and which becomes a parent: the oracle checks the order rules.
class ReferenceMatchTieTest : public ::testing::TestWithParam<bool>
{
};

// With one long triangle beside the grid, the longest edge is many times the typical one: the
// lists are then built through the finer first search, whose ties must still come out in the
// neighbour grid's order.
TEST_P(ReferenceMatchTieTest, FlatGridSeedsOnVerticesEdgesAndSquareCentres)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 24, 0.125f);
    if (GetParam())
    {
        const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
        const int a = mesh.AppendVertex(Wm4::Vector3f(5.0f, 0.0f, 0.0f), &up);
        const int b = mesh.AppendVertex(Wm4::Vector3f(7.0f, 0.0f, 0.0f), &up);
        const int c = mesh.AppendVertex(Wm4::Vector3f(5.0f, 2.0f, 0.0f), &up);
        mesh.AppendTriangle(a, b, c);
    }
    GeodesicParameterizer real;
    ReferenceParameterizer reference;
    real.Initialize(mesh);
    reference.Initialize(mesh);
    struct Seed
    {
        const char* name;
        float x, y, limit, angle;
    };
    const Seed seeds[] = {
        {"vertex", 1.5f, 1.5f, 1.0f, 0.0f},
        {"edge midpoint", 1.5625f, 1.5f, 0.8f, 0.3f},
        {"square centre", 1.5625f, 1.5625f, 0.6f, -1.2f},
        {"limit zero at vertex", 1.5f, 1.5f, 0.0f, 0.0f},
        {"corner", 0.0f, 0.0f, 5.0f, 2.0f},
        {"outside the mesh", -0.1f, 1.0f, 0.5f, 0.0f},
    };
    for (const Seed& s : seeds)
    {
        SCOPED_TRACE(s.name);
        const Wm4::Vector3f point(s.x, s.y, 0.0f);
        LocalFrame frame(point, Wm4::Vector3f::UNIT_Z);
        frame.Rotate(AxisAngleMatrix(Wm4::Vector3f::UNIT_Z, s.angle));
        real.Compute(point, s.limit, frame);
        reference.Compute(point, s.limit, frame);
        ExpectSameResult(real, reference, mesh);
    }
}

INSTANTIATE_TEST_SUITE_P(Lattice, ReferenceMatchTieTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? std::string("WithLongEdge") : "Plain"; });

/// A triangulated (n+1) x (n+1) lattice spaced h apart from corner, rising by slope along x.
void AppendLattice(TriangleMesh& mesh, int n, float h, const Wm4::Vector3f& corner, float slope)
{
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    const int first = mesh.GetVertexCount();
    for (int j = 0; j <= n; ++j)
    {
        for (int i = 0; i <= n; ++i)
        {
            const float x = float(i) * h;
            mesh.AppendVertex(corner + Wm4::Vector3f(x, float(j) * h, slope * x), &up);
        }
    }
    for (int j = 0; j < n; ++j)
    {
        for (int i = 0; i < n; ++i)
        {
            const int a = first + j * (n + 1) + i;
            mesh.AppendTriangle(a, a + 1, a + n + 2);
            mesh.AppendTriangle(a, a + n + 2, a + n + 1);
        }
    }
}

struct ListCase
{
    const char* name;
    void (*build)(TriangleMesh& mesh);
};

void PrintTo(const ListCase& listCase, std::ostream* out)
{
    *out << listCase.name;
}

class ReferenceListTest : public ::testing::TestWithParam<ListCase>
{
};

// Every record's list, node by node. Lattices of very different spacings beside one long
// triangle make the lists of the sparse ones reach far beyond the typical edge, so they are
// settled by wider searches or by the full one, and lattice distances tie everywhere.
TEST_P(ReferenceListTest, EveryListMatchesTheReferenceNodeByNode)
{
    TriangleMesh mesh;
    GetParam().build(mesh);
    GeodesicParameterizer real;
    ReferenceParameterizer reference;
    real.Initialize(mesh);
    reference.Initialize(mesh);
    Wm4::Vector3f point;
    mesh.GetVertex(0, point, nullptr);
    const LocalFrame frame(point, Wm4::Vector3f::UNIT_Z);
    real.Compute(point, 0.0f, frame);
    reference.Compute(point, 0.0f, frame);
    ASSERT_EQ(real.GetRecordCount(), int(reference.records.size()));
    int listed = 0;
    for (int i = 0; i < real.GetRecordCount(); ++i)
    {
        const std::vector<ReferenceParameterizer::Record*>& expected =
            reference.records[std::size_t(i)]->neighbors;
        std::size_t k = 0;
        for (const NeighborLink* node = real.GetRecord(i).neighbors; node != nullptr;
             node = node->next, ++k)
        {
            ASSERT_LT(k, expected.size()) << "record " << i;
            ASSERT_EQ(node->vertex->vertex, expected[k]->vertex) << "record " << i << " node " << k;
        }
        ASSERT_EQ(k, expected.size()) << "record " << i;
        listed += int(k);
    }
    EXPECT_GT(listed, 0);
}

/// Records P and Q on a line along x, Q a little more than the radius r below P, beside a fan
/// that crowds the cells. The squared radius rounds up to float, so Q passes P's distance test;
/// but the walk around P covers the cells of [P - r, P + r] rounded to float, and a cell border
/// lies between P - r and Q, so the walk never reaches Q. The right end of the records' box
/// (the record at xMax) puts that border there.
///
///         border
///   Q       |  P - r                           P              xMax
///   *-------|--+-------------------------------*  ...  fan  ...  *
///   |<------------ r + 6e-8 ------------------>|
struct WalkBorder
{
    static constexpr float R = 0x1.837d32p+0f;
    static constexpr float P_X = 0x1.25facp+0f;
    static constexpr float Q_X = -0x1.7609cap-2f;
    static constexpr float X_MAX = 0x1.ae14bp+4f;
    int p = -1;
    int q = -1;

    void Build(TriangleMesh& mesh)
    {
        const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
        const int hub = mesh.AppendVertex(Wm4::Vector3f(10.0f, 0.0f, 0.0f), &up);
        const int n = 400;
        for (int i = 0; i < n; ++i)
        {
            const double angle = 2.0 * 3.14159265358979323846 * i / n;
            mesh.AppendVertex(
                Wm4::Vector3f(10.0f + float(std::cos(angle)), float(std::sin(angle)), 0.0f), &up);
        }
        for (int i = 0; i < n; ++i)
        {
            mesh.AppendTriangle(hub, hub + 1 + i, hub + 1 + (i + 1) % n);
        }
        // The longest edge, exactly R long along y.
        const int a = mesh.AppendVertex(Wm4::Vector3f(20.0f, 0.0f, 3.0f), &up);
        const int b = mesh.AppendVertex(Wm4::Vector3f(20.0f, R, 3.0f), &up);
        const int c = mesh.AppendVertex(Wm4::Vector3f(20.5f, R / 2.0f, 3.0f), &up);
        mesh.AppendTriangle(a, b, c);
        mesh.AppendVertex(Wm4::Vector3f(X_MAX, -10.0f, 0.0f), &up);
        p = mesh.AppendVertex(Wm4::Vector3f(P_X, -10.0f, 0.0f), &up);
        q = mesh.AppendVertex(Wm4::Vector3f(Q_X, -10.0f, 0.0f), &up);
    }
};

TEST(ReferenceWalkTest, ListsLeaveOutARecordInACellTheWalkSkips)
{
    TriangleMesh mesh;
    WalkBorder walk;
    walk.Build(mesh);
    GeodesicParameterizer real;
    ReferenceParameterizer reference;
    real.Initialize(mesh);
    reference.Initialize(mesh);
    const Wm4::Vector3f seed(10.0f, 0.0f, 0.0f);
    const LocalFrame frame(seed, Wm4::Vector3f::UNIT_Z);
    real.Compute(seed, 0.0f, frame);
    reference.Compute(seed, 0.0f, frame);

    // The layout does what the sketch says.
    ASSERT_EQ(real.GetNeighborRadius(), WalkBorder::R);
    const double d = double(WalkBorder::P_X) - double(WalkBorder::Q_X);
    ASSERT_GT(d, double(WalkBorder::R));
    ASSERT_LT(d * d, double(WalkBorder::R * WalkBorder::R));
    const PointHashGrid& grid = real.GetGrid();
    const Wm4::Vector3f walkEnd(WalkBorder::P_X - WalkBorder::R, -10.0f, 0.0f);
    ASSERT_LT(grid.CellOf(real.GetRecord(walk.q).position).x, grid.CellOf(walkEnd).x);

    EXPECT_EQ(real.GetRecord(walk.p).neighbors, nullptr);
    ASSERT_NE(real.GetRecord(walk.q).neighbors, nullptr);
    EXPECT_EQ(real.GetRecord(walk.q).neighbors->vertex->vertex, walk.p);
    for (int i = 0; i < real.GetRecordCount(); ++i)
    {
        std::vector<int> lists[2];
        for (const NeighborLink* node = real.GetRecord(i).neighbors; node != nullptr;
             node = node->next)
        {
            lists[0].push_back(node->vertex->vertex);
        }
        for (const ReferenceParameterizer::Record* r : reference.records[std::size_t(i)]->neighbors)
        {
            lists[1].push_back(r->vertex);
        }
        ASSERT_EQ(lists[0], lists[1]) << "record " << i;
    }
}

// Decals around a few vertices, with the default radius and a turned frame, down to the
// coordinates written: the same visited order, distances, parents and bits as the reference.
TEST_P(ReferenceListTest, DecalsMatchTheReferenceBitForBit)
{
    TriangleMesh mesh;
    GetParam().build(mesh);
    mesh.AppendUVSet();
    GeodesicParameterizer real;
    ReferenceParameterizer reference;
    real.Initialize(mesh);
    reference.Initialize(mesh);
    float minimum, longest, average;
    mesh.GetEdgeLengthStats(minimum, longest, average);
    const int count = mesh.GetVertexCount();
    for (const int vertex : {0, count / 3, count - 1})
    {
        SCOPED_TRACE("vertex " + std::to_string(vertex));
        Wm4::Vector3f point, normal;
        mesh.GetVertex(vertex, point, &normal);
        if (!std::isfinite(point.x + point.y + point.z))
        {
            continue;
        }
        LocalFrame frame(point, Wm4::Vector3f::UNIT_Z);
        frame.Rotate(AxisAngleMatrix(Wm4::Vector3f::UNIT_Z, 0.3f * float(vertex)));
        real.Compute(point, 0.3f + longest, frame);
        reference.Compute(point, 0.3f + longest, frame);
        ASSERT_FALSE(real.GetVisited().empty());
        ExpectSameResult(real, reference, mesh);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, ReferenceListTest,
    ::testing::Values(
        ListCase{"LionHead", [](TriangleMesh& mesh)
                 { ASSERT_TRUE(paramtest::LoadObj(paramtest::MeshPath("lion-head.obj"), mesh)); }},
        ListCase{"LatticesOfThreeSpacings",
                 [](TriangleMesh& mesh)
                 {
                     AppendLattice(mesh, 40, 0.05f, Wm4::Vector3f(0.0f, 0.0f, 0.0f), 0.0f);
                     AppendLattice(mesh, 12, 0.5f, Wm4::Vector3f(4.0f, 0.0f, 0.0f), 0.3f);
                     AppendLattice(mesh, 8, 1.0f, Wm4::Vector3f(12.0f, 0.0f, 0.0f), 0.0f);
                     AppendLattice(mesh, 1, 3.0f, Wm4::Vector3f(0.0f, 8.0f, 0.0f), 0.0f);
                 }},
        ListCase{"LatticeAtCellBorders",
                 [](TriangleMesh& mesh)
                 {
                     AppendLattice(mesh, 30, 0.125f, Wm4::Vector3f(0.0f, 0.0f, 0.0f), 0.0f);
                     AppendLattice(mesh, 1, 2.0f, Wm4::Vector3f(5.0f, 0.0f, 0.0f), 0.0f);
                 }},
        // Spokes of 1 around rim steps of 0.002: every record lies within the radius of the
        // centre, whose 15 of 3000 come from a crowd of ties at squared distance 1.
        ListCase{"Fan", [](TriangleMesh& mesh) { fixtures::MakeFan(mesh, 3000); }},
        // The same with records the grid and the tree cannot place: positions that are not
        // numbers or are infinite, in no triangle (so the radius stays 1), and two records at
        // one point.
        ListCase{"FanWithUnplacedAndCoincidentRecords",
                 [](TriangleMesh& mesh)
                 {
                     fixtures::MakeFan(mesh, 3000);
                     const float nan = std::numeric_limits<float>::quiet_NaN();
                     const float inf = std::numeric_limits<float>::infinity();
                     const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
                     mesh.AppendVertex(Wm4::Vector3f(nan, 0.5f, 0.0f), &up);
                     mesh.AppendVertex(Wm4::Vector3f(0.5f, inf, 0.0f), &up);
                     mesh.AppendVertex(Wm4::Vector3f(nan, nan, nan), &up);
                     Wm4::Vector3f rim;
                     mesh.GetVertex(7, rim, nullptr);
                     mesh.AppendVertex(rim, &up);
                 }},
        // Beside the fan, a triangle whose longest edge is exactly 2: its ends and two more
        // records exactly 2 away do not list each other (4 is not below 4), while records
        // 1.99 away do.
        ListCase{"FanBesideRecordsAtTheRadius",
                 [](TriangleMesh& mesh)
                 {
                     fixtures::MakeFan(mesh, 3000);
                     const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
                     const int a = mesh.AppendVertex(Wm4::Vector3f(5.0f, 5.0f, 0.0f), &up);
                     const int b = mesh.AppendVertex(Wm4::Vector3f(7.0f, 5.0f, 0.0f), &up);
                     const int c = mesh.AppendVertex(Wm4::Vector3f(6.0f, 5.5f, 0.0f), &up);
                     mesh.AppendTriangle(a, b, c);
                     mesh.AppendVertex(Wm4::Vector3f(7.0f, 7.0f, 0.0f), &up);
                     mesh.AppendVertex(Wm4::Vector3f(8.99f, 5.0f, 0.0f), &up);
                     mesh.AppendVertex(Wm4::Vector3f(5.0f, 3.01f, 0.0f), &up);
                 }},
        ListCase{"ElephantWithOutlier",
                 [](TriangleMesh& mesh)
                 {
                     ASSERT_TRUE(paramtest::LoadObj(paramtest::MeshPath("elephant.obj"), mesh));
                     paramtest::AddOutlier(mesh);
                 }}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

}  // namespace

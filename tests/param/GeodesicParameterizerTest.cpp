#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "geometry/GeometryHelpers.h"
#include "param/GeodesicParameterizer.h"
#include "param/ParamTestSupport.h"
#include "param/ReferenceParameterizer.h"
#include "support/MeshFixtures.h"

namespace
{

// Sits at namespace scope because the mesh builders are lambdas turned into function pointers,
// which cannot capture a local.
const Wm4::Vector3f UP = Wm4::Vector3f::UNIT_Z;

// Searches the records one by one for the vertex id and returns null if none has it. The pointer
// leads into the generator's own records, so a later Compute changes what it shows.
const ParamVertex* RecordOf(const GeodesicParameterizer& generator, int vertex)
{
    for (int i = 0; i < generator.GetRecordCount(); ++i)
    {
        if (generator.GetRecord(i).vertex == vertex)
        {
            return &generator.GetRecord(i);
        }
    }
    return nullptr;
}

// Follows the links from the head and keeps their order, which the list tests rely on. A null head
// gives an empty vector.
std::vector<int> ListOf(const ParamVertex& record)
{
    std::vector<int> ids;
    for (const NeighborLink* node = record.neighbors; node != nullptr; node = node->next)
    {
        ids.push_back(node->vertex->vertex);
    }
    return ids;
}

TEST(GeodesicParameterizerTest, FlatGridCoordinatesAreMinusTheOffsetInTheFrameAxes)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 40, 0.05f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    const Wm4::Vector3f centre(1.0f, 1.0f, 0.0f);
    for (float angle : {0.0f, 0.7f, -2.5f})
    {
        SCOPED_TRACE(angle);
        LocalFrame frame(centre, Wm4::Vector3f::UNIT_Z);
        frame.Rotate(AxisAngleMatrix(Wm4::Vector3f::UNIT_Z, angle));
        generator.Compute(centre, 0.6f, frame);
        // The grid is 2 wide with the seed in its middle. A disc of radius 0.6 covers about 1.131
        // / 0.0025 = 452 grid points, so 400 catches a run that stops early and would leave the
        // loop below little to check.
        ASSERT_GT(generator.GetVisited().size(), 400u);
        for (const ParamVertex* r : generator.GetVisited())
        {
            const Wm4::Vector3f offset = r->position - centre;
            const float u = -offset.Dot(frame.axis[0]);
            const float v = -offset.Dot(frame.axis[1]);
            // NOTE: m of the transport is 1 only to a few units in the last place, and the
            // square root then leaves a sine of up to 5e-4: the coordinates may turn that much.
            const float tolerance = 1e-5f + 6e-4f * offset.Length();
            // At an offset of 0.6 the tolerance is 1e-5 + 3.6e-4 = 3.7e-4, far below the grid
            // spacing of 0.05.
            EXPECT_NEAR(r->uv.x, u, tolerance) << "vertex " << r->vertex;
            EXPECT_NEAR(r->uv.y, v, tolerance) << "vertex " << r->vertex;
        }
    }
}

TEST(GeodesicParameterizerTest, NeighboursAlongTheFrameAxesGetNegativeCoordinates)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 8, 0.25f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    const Wm4::Vector3f centre(1.0f, 1.0f, 0.0f);     // vertex (4, 4), id 40
    LocalFrame frame(centre, Wm4::Vector3f::UNIT_Z);  // axis 0 = +y, axis 1 = -x
    generator.Compute(centre, 1.0f, frame);
    // Ids run along x with nine vertices to a row, so one row up adds 9 and one step towards
    // smaller x subtracts 1.
    const ParamVertex* atSeed = RecordOf(generator, 40);
    const ParamVertex* alongAxis0 = RecordOf(generator, 49);  // (1, 1.25)
    const ParamVertex* alongAxis1 = RecordOf(generator, 39);  // (0.75, 1)
    EXPECT_EQ(atSeed->uv, Wm4::Vector2f(0.0f, 0.0f));
    EXPECT_EQ(atSeed->distance, 0.0f);
    // A small turn changes the coordinate along the offset only in second order but the one across
    // it in first order. With a sine of 5e-4 and a length of 0.25 that is about 3e-8 against
    // 1.25e-4, hence the two different tolerances.
    EXPECT_NEAR(alongAxis0->uv.x, -0.25f, 1e-6f);
    EXPECT_NEAR(alongAxis0->uv.y, 0.0f, 2e-4f);
    EXPECT_NEAR(alongAxis1->uv.x, 0.0f, 2e-4f);
    EXPECT_NEAR(alongAxis1->uv.y, -0.25f, 1e-6f);
}

TEST(GeodesicParameterizerTest, SphereCoordinateLengthFollowsTheGreatCircleDistance)
{
    TriangleMesh mesh;
    paramtest::UnitSphere(mesh, 5);  // 10,242 vertices, edges about 0.035
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    float worst = 0.0f;
    int checked = 0;
    for (float tilt : {0.0f, 0.3f})
    {
        // The point has length 1, so on this sphere it serves as both the position and the normal
        // of the frame.
        Wm4::Vector3f seedPoint(std::sin(tilt), 0.0f, std::cos(tilt));
        const LocalFrame frame(seedPoint, seedPoint);
        generator.Compute(seedPoint, 0.7f, frame);
        for (const ParamVertex* r : generator.GetVisited())
        {
            // Rounding can lift the dot product of two unit vectors just above 1, where acos gives
            // NaN. A NaN would pass both range checks below and reach the maximum.
            const double arc = std::acos(std::min(1.0, double(r->position.Dot(seedPoint))));
            // Very short arcs are left out because dividing by them magnifies rounding, and the
            // upper bound stays inside the limit of 0.7.
            if (arc < 0.05 || arc > 0.6)
            {
                continue;
            }
            const double length = std::sqrt(double(r->uv.x) * r->uv.x + double(r->uv.y) * r->uv.y);
            worst = std::max(worst, float(std::fabs(length / arc - 1.0)));
            ++checked;
        }
    }
    std::printf("sphere: worst relative deviation of |uv| from the arc up to 0.6: %.4f (%d)\n",
                worst, checked);
    // Measured: 0.0015 over about 1,800 vertices.
    EXPECT_GT(checked, 1500);
    // Leaves a little over twice the measured deviation as headroom.
    EXPECT_LT(worst, 0.004f);
}

// Calls ComputeUV directly on hand-made records. The cases bracket the two switching ratios: one
// lies between 0.4 and 0.6, the other between 1.3 and 1.4, and neither exact value is pinned down.
TEST(GeodesicParameterizerTest, LengthCorrectionRescalesOnlyFarFromTheDistance)
{
    // A parent at the origin with the seed's frame; the record lies 1 away along axis 0, so
    // its coordinates before the correction have length 1 and the distance sets the ratio.
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 2, 1.0f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    const LocalFrame frame(Wm4::Vector3f::ZERO, UP);
    // Puts the seed at the origin with the frame that the hand-made parent gets below, so both
    // agree and no turn between them enters the coordinates.
    generator.Compute(Wm4::Vector3f::ZERO, 0.0f, frame);
    ParamVertex parent;
    parent.normal = UP;
    parent.frame = frame;
    parent.state = VertexState::Frozen;
    struct Case
    {
        const char* name;
        float ratio;  // length before the correction over the distance
        bool rescaled;
    };
    const Case cases[] = {
        {"0.4 is stretched", 0.4f, true},
        {"0.6 stays", 0.6f, false},
        {"1.3 stays", 1.3f, false},
        {"1.4 is shortened", 1.4f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParamVertex record;
        record.position = frame.axis[0];
        // The offset has length 1, so the distance is the inverse of the ratio: 0.4 gives 2.5 and
        // 1.4 gives about 0.714.
        record.distance = 1.0f / c.ratio;
        record.parent = &parent;
        generator.ComputeUV(record);
        // A rescaled record takes the distance as its length, so ratio 0.4 ends at u = -2.5. A
        // ratio of 0.6 has distance 1.667 but keeps u = -1.
        const float expected = c.rescaled ? record.distance : 1.0f;
        EXPECT_NEAR(record.uv.x, -expected, 1e-6f);
        EXPECT_NEAR(record.uv.y, 0.0f, 1e-6f);
    }
}

// The list radius is the longest edge, and a neighbour counts only if its squared distance is
// strictly below the squared radius. Equal distances are listed with the higher id first: in the
// first case vertex 2 lies equally far from 0 and 1 and lists {1, 0}.
TEST(GeodesicParameterizerTest, RadiusRulesFollowSinglePrecisionSquares)
{
    struct Case
    {
        const char* name;
        Wm4::Vector3f a, b, c;
        // Indexed by record, which here equals the vertex id. The ids are in list order, so a
        // change of tie order fails as well as a missing neighbour.
        std::vector<int> lists[3];
    };
    // The first: longest edge 1 from (0,0,0) to (1,0,0); 1 is not below 1.
    // The second: longest edge sqrt(2); its square rounds to the float below 2, so the ends of
    // the diagonal miss each other and list only the corner at the origin.
    const Case cases[] = {
        {"exact radius", {0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {{2}, {2}, {1, 0}}},
        {"square root of two", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{2, 1}, {0}, {0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh;
        const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
        mesh.AppendVertex(c.a, &up);
        mesh.AppendVertex(c.b, &up);
        mesh.AppendVertex(c.c, &up);
        mesh.AppendTriangle(0, 1, 2);
        GeodesicParameterizer generator;
        generator.Initialize(mesh);
        // Initialize leaves the lists empty and Compute fills them, so this call is needed before
        // they can be read. Its limit does not matter to the lists checked here.
        generator.Compute(c.a, 0.5f, LocalFrame(c.a, up));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(ListOf(generator.GetRecord(i)), c.lists[i]) << "record " << i;
        }
    }
}

TEST(GeodesicParameterizerTest, ListsHoldTheFifteenNearestFarthestFirst)
{
    // One long triangle sets the radius to 10; twenty loose vertices lie on a line at 0.1 k.
    TriangleMesh mesh;
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), &up);
    mesh.AppendVertex(Wm4::Vector3f(10, 0, 0), &up);
    mesh.AppendVertex(Wm4::Vector3f(0, 9, 0), &up);
    mesh.AppendTriangle(0, 1, 2);
    // Appending from the far end makes ids run against distance: k = 20 gets id 3 and k = 1 gets
    // id 22. A list that followed insertion order instead of distance would choose other vertices.
    for (int k = 20; k >= 1; --k)
    {
        mesh.AppendVertex(Wm4::Vector3f(0.0f, 0.0f, 0.1f * float(k)), &up);
    }
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    generator.Compute(Wm4::Vector3f::ZERO, 0.0f, LocalFrame(Wm4::Vector3f::ZERO, up));
    std::vector<int> expected;
    for (int k = 15; k >= 1; --k)
    {
        // The id for step k is 23 - k, so the list runs from id 8 at distance 1.5 down to id 22 at
        // 0.1. The five farther loose vertices and the triangle's other two corners, 9 and 10
        // away, find no place among the fifteen.
        expected.push_back(3 + 20 - k);
    }
    EXPECT_EQ(ListOf(generator.GetRecord(0)), expected);
    // The seed sits on record 0 and excludes nothing: record 0 comes last, the nearest.
    expected.erase(expected.begin());
    // A record leaves itself out of its list, but the seed is not a mesh vertex and takes vertex 0
    // in at distance 0. That uses one of the fifteen places and pushes out id 8, leaving 9 to 22
    // and then 0.
    expected.push_back(0);
    EXPECT_EQ(ListOf(*generator.GetSeed()), expected);
}

// The seed's own neighbours are taken in whatever the limit. After that, with a limit of 0, only
// the vertex lying exactly on the seed passes its list on, so the visited set must be the union of
// those two lists.
TEST(GeodesicParameterizerTest, LimitZeroExpandsOnlyRecordsAtTheSeedPoint)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 12, 0.1f);
    const Wm4::Vector3f centre(0.6f, 0.6f, 0.0f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    generator.Compute(centre, 0.0f, LocalFrame(centre, Wm4::Vector3f::UNIT_Z));
    const std::vector<int> seedList = ListOf(*generator.GetSeed());
    ASSERT_EQ(seedList.size(), 9u);  // itself, 4 along the axes, 4 diagonals (longest edge)
    // The grid has 13 vertices to a row, so (0.6, 0.6) is row 6, column 6, id 84.
    const ParamVertex* atSeed = RecordOf(generator, 6 * 13 + 6);
    ASSERT_EQ(atSeed->distance, 0.0f);
    std::vector<int> expected = ListOf(*atSeed);
    expected.insert(expected.end(), seedList.begin(), seedList.end());
    std::sort(expected.begin(), expected.end());
    // The two lists share the vertices around the seed, and unique removes only adjacent repeats,
    // so the sort has to come first.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<int> visited;
    for (const ParamVertex* r : generator.GetVisited())
    {
        visited.push_back(r->vertex);
    }
    std::sort(visited.begin(), visited.end());
    // Any expansion of a vertex at a distance above 0 would add vertices from farther out and fail
    // here.
    EXPECT_EQ(visited, expected);
}

TEST(GeodesicParameterizerTest, RepeatedComputationsAreIdenticalAndGrowNothing)
{
    TriangleMesh mesh;
    ASSERT_TRUE(paramtest::LoadObj(paramtest::MeshPath("lion-head.obj"), mesh));
    mesh.AppendUVSet();
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    Wm4::Vector3f p, n;
    mesh.GetVertex(4000, p, &n);
    const LocalFrame frame(p, n);
    generator.Compute(p, 0.4f, frame);
    // A copy, not a reference, because the later calls refill the generator's vector.
    const std::vector<ParamVertex*> firstOrder = generator.GetVisited();
    std::vector<Wm4::Vector2f> firstUV;
    for (const ParamVertex* r : firstOrder)
    {
        // The coordinates are copied too, since the pointers in firstOrder lead to records that
        // the next Compute overwrites.
        firstUV.push_back(r->uv);
    }
    // The sizes are read after one complete computation, so growth on first use is allowed and
    // growth on repetition is not.
    const std::size_t capacity = generator.GetVisited().capacity();
    const int links = generator.GetLinkPool().GetCount();
    const int linkChunks = generator.GetLinkPool().GetChunkCount();
    const int records = generator.GetRecordPool().GetCount();
    const int cells = generator.GetGrid().GetCellCount();
    for (int i = 0; i < 50; ++i)
    {
        generator.Compute(p, 0.4f, frame);
        generator.WriteUVs(mesh, 0);
    }
    // Compares pointers, so the same record objects must come back in the same order, not merely
    // equal vertex ids.
    ASSERT_EQ(generator.GetVisited(), firstOrder);
    for (std::size_t i = 0; i < firstOrder.size(); ++i)
    {
        EXPECT_EQ(firstOrder[i]->uv, firstUV[i]);
    }
    EXPECT_EQ(generator.GetVisited().capacity(), capacity);
    EXPECT_EQ(generator.GetLinkPool().GetCount(), links);
    EXPECT_EQ(generator.GetLinkPool().GetChunkCount(), linkChunks);
    // A list holds at most fifteen links, so this allows one full list to lie free in the pool.
    // More would mean that links pile up over the 50 runs.
    EXPECT_LE(generator.GetLinkPool().GetFreeCount(), 15);
    EXPECT_EQ(generator.GetRecordPool().GetCount(), records);
    EXPECT_EQ(generator.GetGrid().GetCellCount(), cells);
}

// Two writes of one binding with another write or a clear of the set between them: the
// second must leave exactly the second computation's values, as a full clear and write does
// (the sanitizer build sees a write through a place the clear freed).
TEST(GeodesicParameterizerTest, WriteAfterTheSetChangedElsewhereRewritesItWhole)
{
    struct Case
    {
        const char* name;
        // Changes the UV set directly through the mesh, without the generator taking part.
        void (*meddle)(TriangleMesh&);
    };
    const Case cases[] = {
        {"set cleared", [](TriangleMesh& m) { m.ClearUVSet(0); }},
        {"value set for a vertex neither computation reaches",
         [](TriangleMesh& m) { m.SetVertexUV(440, 0, Wm4::Vector2f(7.0f, 7.0f)); }},
        {"value removed", [](TriangleMesh& m) { m.RemoveVertexUV(110, 0); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh;
        paramtest::FlatGrid(mesh, 20, 0.1f);  // vertex 110 lies at (0.5, 0.5), 440 at (2, 2)
        mesh.AppendUVSet();
        GeodesicParameterizer generator;
        generator.Initialize(mesh);
        // The seeds lie about 0.22 apart with a limit of 0.3, so the two regions overlap without
        // being equal. Going from one to the other leaves some vertices to overwrite, some to add
        // and some to remove.
        const Wm4::Vector3f a(0.5f, 0.5f, 0.0f), b(0.7f, 0.6f, 0.0f);
        generator.Compute(a, 0.3f, LocalFrame(a, UP));
        generator.WriteUVs(mesh, 0);
        generator.Compute(b, 0.3f, LocalFrame(b, UP));
        generator.WriteUVs(mesh, 0);
        c.meddle(mesh);
        // Back to the first: most vertices are reached again, some no longer.
        generator.Compute(a, 0.3f, LocalFrame(a, UP));
        // This write must not build on what the generator wrote last, because the set has been
        // changed since then.
        generator.WriteUVs(mesh, 0);
        std::vector<bool> reached(std::size_t(mesh.GetVertexCount()), false);
        for (const ParamVertex* r : generator.GetVisited())
        {
            reached[std::size_t(r->vertex)] = true;
            Wm4::Vector2f uv;
            // A missing value is passed over here and caught by the loop over all vertices below,
            // which compares presence with reached.
            if (mesh.GetVertexUV(r->vertex, 0, uv))
            {
                EXPECT_EQ(uv, r->uv) << "vertex " << r->vertex;
            }
        }
        // Keeps the cases meaningful: the removed value must belong to a vertex that is written
        // again, and the foreign value to one that is not.
        ASSERT_TRUE(reached[110]);
        ASSERT_FALSE(reached[440]);
        for (int v = 0; v < mesh.GetVertexCount(); ++v)
        {
            Wm4::Vector2f uv;
            // Checks both directions: a reached vertex needs a value and an unreached one must
            // have none. In the second case the (7, 7) left at vertex 440 would fail here.
            EXPECT_EQ(mesh.GetVertexUV(v, 0, uv), reached[std::size_t(v)]) << "vertex " << v;
        }
    }
}

TEST(GeodesicParameterizerTest, RebindingMakesTheSameRecordsWithoutListsOrGrid)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 3, 1.0f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    // Builds the grid and the lists first, so that the second Initialize has something to drop.
    generator.Compute(Wm4::Vector3f::ZERO, 1.0f, LocalFrame());
    generator.Initialize(mesh);
    EXPECT_FALSE(generator.IsGridBuilt());
    EXPECT_FALSE(generator.IsNeighborsReady());
    EXPECT_TRUE(generator.GetVisited().empty());
    ASSERT_EQ(generator.GetRecordCount(), 16);
    for (int i = 0; i < 16; ++i)
    {
        const ParamVertex& r = generator.GetRecord(i);
        EXPECT_EQ(r.vertex, i);
        EXPECT_EQ(r.neighbors, nullptr);
        // Four vertices to a row: the remainder gives the column and the integer quotient the row,
        // so id 6 lies at (2, 1).
        EXPECT_EQ(r.position, Wm4::Vector3f(float(i % 4), float(i / 4), 0.0f));
    }
    // The seed record exists as soon as a mesh is bound, but its list waits for the next Compute.
    EXPECT_EQ(generator.GetSeed()->neighbors, nullptr);
}

TEST(GeodesicParameterizerTest, UnreachedRecordsEndReset)
{
    TriangleMesh mesh;
    paramtest::FlatGrid(mesh, 30, 0.1f);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    const Wm4::Vector3f a(0.5f, 0.5f, 0.0f), b(2.5f, 2.5f, 0.0f);
    generator.Compute(a, 0.5f, LocalFrame(a, Wm4::Vector3f::UNIT_Z));
    // The seeds are about 2.83 apart and the limits are 0.5 and 0.3, so the regions do not meet.
    // The records frozen by the first run must therefore be reset by the second.
    generator.Compute(b, 0.3f, LocalFrame(b, Wm4::Vector3f::UNIT_Z));
    std::vector<bool> reached(std::size_t(generator.GetRecordCount()), false);
    for (const ParamVertex* r : generator.GetVisited())
    {
        reached[std::size_t(r->vertex)] = true;
        EXPECT_EQ(r->state, VertexState::Frozen);
    }
    for (int i = 0; i < generator.GetRecordCount(); ++i)
    {
        const ParamVertex& r = generator.GetRecord(i);
        if (!reached[std::size_t(i)])
        {
            // Distance, state, parent and coordinates are checked separately, since a record with
            // only some of them reset would carry old values into the next run.
            ASSERT_EQ(r.distance, GeodesicParameterizer::UNREACHED) << i;
            ASSERT_EQ(r.state, VertexState::Unvisited) << i;
            ASSERT_EQ(r.parent, nullptr) << i;
            ASSERT_EQ(r.uv, Wm4::Vector2f(0.0f, 0.0f)) << i;
        }
    }
}

/// Two chains to vertex 2 whose lengths round to the same float, 2.33238077f:
///
///                2       (0, 2)
///               / \      two chains of two hops
///    (-0.6, 1) 0---1     (0.599999845, 1.00002825)
///               \ /      from one seed
///               seed     (0, 0)
///
/// Vertex 0 is frozen first and offers 2.3323807...; vertex 1 then offers 2.33238065822, which
/// is shorter only before rounding. Vertex 0's normal leans away from the plane, so a parent 0
/// shows in the coordinates; through vertex 1 they are the flat answer (-2, 0).
void TwoChainsToOneFloat(TriangleMesh& mesh)
{
    // This is (-1, 0, 2) divided by the square root of 5, a unit vector.
    const Wm4::Vector3f leaning(-0.4472136f, 0.0f, 0.8944272f);
    mesh.AppendVertex(Wm4::Vector3f(-0.6f, 1.0f, 0.0f), &leaning);
    mesh.AppendVertex(Wm4::Vector3f(0.599999845f, 1.00002825f, 0.0f), &UP);
    mesh.AppendVertex(Wm4::Vector3f(0.0f, 2.0f, 0.0f), &UP);
    // The longest edge, about 1.2 from vertex 0 to 1, is also the list radius. Vertex 2 lies 2
    // away from the seed and so is missing from the seed's list, which leaves the paths through 0
    // and 1 as its ways in.
    mesh.AppendTriangle(0, 1, 2);
}

TEST(GeodesicParameterizerTest, OffersEqualAfterRoundingGoToTheShorterChain)
{
    TriangleMesh mesh;
    TwoChainsToOneFloat(mesh);
    const Wm4::Vector3f seed = Wm4::Vector3f::ZERO;
    const LocalFrame frame(seed, UP);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    generator.Compute(seed, 3.0f, frame);
    paramtest::ReferenceParameterizer reference;
    reference.Initialize(mesh);
    reference.Compute(seed, 3.0f, frame);

    const ParamVertex* top = RecordOf(generator, 2);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(generator.GetVisited().size(), 3u);
    // Both chains round to this float, so the distance cannot tell which one won. The parent and
    // the coordinates below do.
    EXPECT_EQ(top->distance, 2.33238077f);
    ASSERT_NE(top->parent, nullptr);
    EXPECT_EQ(top->parent->vertex, 1);
    EXPECT_NEAR(top->uv.x, -2.0f, 1e-5f);
    EXPECT_NEAR(top->uv.y, 0.0f, 1e-5f);

    // The reference has to settle the tie the same way, or the bit-for-bit comparisons with it
    // would depend on which side rounds first.
    const paramtest::ReferenceParameterizer::Record& expected = *reference.records[2];
    ASSERT_NE(expected.parent, nullptr);
    EXPECT_EQ(expected.parent->vertex, 1);
    EXPECT_NEAR(expected.uv.x, -2.0f, 1e-5f);
    EXPECT_NEAR(expected.uv.y, 0.0f, 1e-5f);
}

TEST(GeodesicParameterizerTest, RelaxComparesTheOfferBeforeRoundingIt)
{
    TriangleMesh mesh;
    TwoChainsToOneFloat(mesh);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    generator.Compute(Wm4::Vector3f::ZERO, 3.0f, LocalFrame(Wm4::Vector3f::ZERO, UP));
    // Vertex 2 as the chain through vertex 0 left it, then relaxed from vertex 1, whose
    // distance is the one the propagation gave it.
    ParamVertex& from0 = generator.GetRecord(0);
    ParamVertex& from1 = generator.GetRecord(1);
    ParamVertex& top = generator.GetRecord(2);
    const std::vector<int> list = ListOf(from1);
    // Relax works through the list of the record it is given, so without vertex 2 in that list the
    // checks below would test nothing.
    ASSERT_NE(std::find(list.begin(), list.end(), 2), list.end());
    // The propagation left vertex 2 frozen. It is set back to an open record so that a better
    // offer can change it.
    top.state = VertexState::Unvisited;
    top.parent = &from0;
    // The offer from vertex 1 is 2.33238065822, below this stored float, yet it rounds to the same
    // float. A comparison after rounding would see a tie and keep vertex 0 as the parent.
    top.distance = 2.33238077f;
    PropagationQueue queue;
    generator.Relax(from1, queue);
    EXPECT_EQ(top.parent, &from1);
    EXPECT_EQ(top.distance, 2.33238077f);
    // The record is queued although its stored distance did not change as a float; what counts is
    // that the offer was accepted.
    EXPECT_EQ(top.state, VertexState::Queued);
}

/// Two triangles with edges of about 2e36, one just below the largest float and one far on the
/// other side, so that the grid's cells there have small keys.
void NearTheLargestFloat(TriangleMesh& mesh)
{
    for (const float x : {3.36e38f, -3.0e38f})
    {
        const int a = mesh.AppendVertex(Wm4::Vector3f(x, 0.0f, 0.0f), &UP);
        // The larger sum is 3.38e38, still finite below the largest float of about 3.403e38. The
        // first triangle gets ids 0 to 2 and the second 3 to 5.
        const int b = mesh.AppendVertex(Wm4::Vector3f(x + 2e36f, 0.0f, 0.0f), &UP);
        const int c = mesh.AppendVertex(Wm4::Vector3f(x, 1e36f, 0.0f), &UP);
        mesh.AppendTriangle(a, b, c);
    }
}

// The seed's box ends beyond the largest float; its walk stays in the cells around it, so
// only vertex 1, (3.38e38, 0, 0), is found (the squared radius overflows, so the walk alone
// decides), and the walk ends at once.
TEST(GeodesicParameterizerTest, SeedNearTheLargestFloatWalksOnlyTheCellsAroundIt)
{
    TriangleMesh mesh;
    NearTheLargestFloat(mesh);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);
    // The longest edge is about 2.24e36, so the upper end of the box would be near 3.412e38, which
    // a float cannot hold. Vertex 1 lies 1e36 from the seed and vertex 0 lies 3e36 from it.
    const Wm4::Vector3f seed(3.39e38f, 0.0f, 0.0f);
    generator.Compute(seed, 0.6f, LocalFrame(seed, UP));
    EXPECT_EQ(ListOf(*generator.GetSeed()), std::vector<int>{1});
    ASSERT_EQ(generator.GetVisited().size(), 1u);
    // Vertex 1 is visited although it is far beyond the limit of 0.6, because it comes from the
    // seed's own list. Being beyond the limit, it passes nothing on to vertices 0 and 2.
    EXPECT_EQ(generator.GetVisited()[0]->vertex, 1);
}

// A seed at minus infinity on a mesh whose longest edge, about 1e20, is the grid's cell size.
// Its range is one cell along x: an end clamped to the largest float against the other end in
// cell 0 would name about 1.6e9 cells and take seconds.
TEST(GeodesicParameterizerTest, SeedAtInfinityWalksAFewCellsAtOnce)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const Wm4::Vector3f& seed :
         {Wm4::Vector3f(-inf, 0.0f, 0.0f), Wm4::Vector3f(inf, 0.0f, 0.0f),
          Wm4::Vector3f(0.0f, -inf, 0.0f), Wm4::Vector3f(0.0f, 0.0f, inf),
          Wm4::Vector3f(-inf, inf, -inf)})
    {
        SCOPED_TRACE(::testing::Message() << seed.x << ", " << seed.y << ", " << seed.z);
        TriangleMesh mesh;
        const int a = mesh.AppendVertex(Wm4::Vector3f(0.0f, 0.0f, 0.0f), &UP);
        const int b = mesh.AppendVertex(Wm4::Vector3f(1.2e20f, 3e19f, 0.0f), &UP);
        const int c = mesh.AppendVertex(Wm4::Vector3f(-1e19f, 7e19f, 1e18f), &UP);
        mesh.AppendTriangle(a, b, c);
        GeodesicParameterizer generator;
        generator.Initialize(mesh);
        const auto start = std::chrono::steady_clock::now();
        generator.Compute(seed, 0.6f, LocalFrame(seed, UP));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(generator.GetSeed()->neighbors, nullptr);
        EXPECT_TRUE(generator.GetVisited().empty());
    }
}

// Degenerate meshes and seeds: the same results as the plain oracle, and no crash (the
// sanitizer build runs these too).
TEST(GeodesicParameterizerTest, BadInputGivesTheDocumentedResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    struct Case
    {
        const char* name;
        void (*build)(TriangleMesh&);
        Wm4::Vector3f seed;
        bool reachesSomething;
    };
    const Case cases[] = {
        {"no vertices", [](TriangleMesh&) {}, Wm4::Vector3f::ZERO, false},
        {"no triangles",
         [](TriangleMesh& m)
         {
             // Without a triangle there is no edge to give the lists a radius, so nothing is
             // reached even though the seed lies on this vertex.
             m.AppendVertex(Wm4::Vector3f(0, 0, 0), &UP);
             m.AppendVertex(Wm4::Vector3f(0.1f, 0, 0), &UP);
         },
         Wm4::Vector3f::ZERO, false},
        {"seed far from the mesh", [](TriangleMesh& m) { paramtest::FlatGrid(m, 4, 0.25f); },
         Wm4::Vector3f(50.0f, 0.0f, 0.0f), false},
        {"coincident vertices",
         [](TriangleMesh& m)
         {
             paramtest::FlatGrid(m, 4, 0.25f);
             for (int i = 0; i < 5; ++i)
             {
                 // The point is already vertex 12 of the grid, so six vertices end up at distance
                 // 0 from the seed and from each other.
                 m.AppendVertex(Wm4::Vector3f(0.5f, 0.5f, 0.0f), &UP);
             }
         },
         Wm4::Vector3f(0.5f, 0.5f, 0.0f), true},
        {"zero-length normals",
         [](TriangleMesh& m)
         {
             paramtest::FlatGrid(m, 4, 0.25f);
             // Even ids include vertex 12, which lies on the seed, so the propagation meets a zero
             // normal in its first step.
             for (int v = 0; v < m.GetVertexCount(); v += 2)
             {
                 m.SetNormal(v, Wm4::Vector3f::ZERO);
             }
         },
         Wm4::Vector3f(0.5f, 0.5f, 0.0f), true},
        {"positions that are not numbers",
         [](TriangleMesh& m)
         {
             paramtest::FlatGrid(m, 4, 0.25f);
             // Declared again because a lambda that becomes a function pointer cannot capture the
             // outer constant.
             const float q = std::numeric_limits<float>::quiet_NaN();
             // Vertex 6 has one coordinate that is not a number and vertex 12, where the seed
             // lies, has three, so both a partly and a fully unusable position are covered.
             m.SetVertex(6, Wm4::Vector3f(q, 0.25f, 0.0f), &UP);
             m.SetVertex(12, Wm4::Vector3f(q, q, q), &UP);
         },
         Wm4::Vector3f(0.5f, 0.5f, 0.0f), true},
        {"seed that is not a number", [](TriangleMesh& m) { paramtest::FlatGrid(m, 4, 0.25f); },
         Wm4::Vector3f(nan, 0.0f, 0.0f), false},
        {"seed whose range passes the largest float", NearTheLargestFloat,
         Wm4::Vector3f(3.39e38f, 0.0f, 0.0f), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh;
        c.build(mesh);
        mesh.AppendUVSet();
        GeodesicParameterizer generator;
        paramtest::ReferenceParameterizer reference;
        generator.Initialize(mesh);
        reference.Initialize(mesh);
        const LocalFrame frame(c.seed, up);
        // The second round starts from the records and the UV set that the first one left, so
        // incomplete resetting shows up as a difference from the reference.
        for (int round = 0; round < 2; ++round)
        {
            generator.Compute(c.seed, 0.6f, frame);
            reference.Compute(c.seed, 0.6f, frame);
            ASSERT_EQ(generator.GetVisited().size(), reference.visited.size());
            for (std::size_t i = 0; i < reference.visited.size(); ++i)
            {
                const ParamVertex& r = *generator.GetVisited()[i];
                ASSERT_EQ(r.vertex, reference.visited[i]->vertex);
                // NaN is unequal to itself, so this also demands that a visited record has a
                // distance that is a number.
                ASSERT_EQ(r.distance, reference.visited[i]->distance);
                // Coordinates may be NaN for bad input, and plain equality would then fail even
                // where both sides agree. In that case a NaN in x on both sides is accepted.
                ASSERT_TRUE(r.uv == reference.visited[i]->uv ||
                            (std::isnan(r.uv.x) && std::isnan(reference.visited[i]->uv.x)));
            }
            EXPECT_EQ(!generator.GetVisited().empty(), c.reachesSomething);
            generator.WriteUVs(mesh, 0);
            int written = 0;
            for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end;
                 ++it)
            {
                Wm4::Vector2f uv;
                written += mesh.GetVertexUV(*it, 0, uv) ? 1 : 0;
            }
            // Counts the vertices that hold a value. One left over from an earlier round, or a
            // visited vertex without a value, makes the numbers differ.
            EXPECT_EQ(written, int(generator.GetVisited().size()));
        }
    }
}

/// Seconds per vertex of the first computation on the mesh (the grid and every list, then the
/// front), the best of a few runs so that a busy machine's pauses do not count.
double FirstComputeSecondsPerVertex(const TriangleMesh& mesh)
{
    float minimum, longest, average;
    mesh.GetEdgeLengthStats(minimum, longest, average);
    Wm4::Vector3f p[3];
    mesh.GetTrianglePositions(*mesh.BeginTriangles(), p, nullptr);
    const Wm4::Vector3f centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
    const LocalFrame frame(centre, UP);
    GeodesicParameterizer generator;
    double best = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        generator.Initialize(mesh);
        const auto start = std::chrono::steady_clock::now();
        generator.Compute(centre, 0.3f + longest, frame);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(generator.GetVisited().empty());
        best = std::min(best, took.count() / generator.GetRecordCount());
    }
    return best;
}

// Every record lies within the neighbour radius of a fan's centre, and within that of most of
// the others; the lists still cost what the records' own spacing asks: eight times the
// triangles take about eight times as long (a search over every record would take 64 times).
TEST(GeodesicParameterizerScaleTest, FirstComputationOnAFanIsNearLinear)
{
    TriangleMesh small, large;
    fixtures::MakeFan(small, 5000);
    fixtures::MakeFan(large, 40000);
    const double perSmall = FirstComputeSecondsPerVertex(small);
    const double perLarge = FirstComputeSecondsPerVertex(large);
    EXPECT_LT(perLarge / perSmall, 3.0) << "per vertex: " << perSmall * 1e9 << " ns at 5,000, "
                                        << perLarge * 1e9 << " ns at 40,000";
}

// The same with one vertex 10^5 away joined to a flat grid: every record is within the radius
// of every other, and the front reaches them all.
TEST(GeodesicParameterizerScaleTest, FirstComputationWithAnOutlierIsNearLinear)
{
    TriangleMesh small, large;
    paramtest::FlatGrid(small, 50, 0.05f);
    paramtest::FlatGrid(large, 141, 0.05f);
    paramtest::AddOutlier(small);
    paramtest::AddOutlier(large);
    const double perSmall = FirstComputeSecondsPerVertex(small);
    const double perLarge = FirstComputeSecondsPerVertex(large);
    EXPECT_LT(perLarge / perSmall, 3.0) << "per vertex: " << perSmall * 1e9 << " ns at 2,602, "
                                        << perLarge * 1e9 << " ns at 20,165";
}

// The seed record is made by Initialize, so before any binding GetSeed returns null and Compute
// has to return without using it.
TEST(GeodesicParameterizerTest, ComputeBeforeAnyBindingDoesNothing)
{
    GeodesicParameterizer generator;
    generator.Compute(Wm4::Vector3f::ZERO, 1.0f, LocalFrame());
    EXPECT_TRUE(generator.GetVisited().empty());
    EXPECT_EQ(generator.GetSeed(), nullptr);
}

}  // namespace

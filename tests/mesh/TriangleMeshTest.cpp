/*
 * Drives a triangle mesh through building, editing, removal, traversal and copying, and compares
 * ids, counts and edge records with values worked out by hand. Small helpers fill a mesh with
 * predictable vertices and turn its iterators and visitors into vectors, so that order can be
 * compared as well as content. The tests build their meshes locally and share none. Within a test
 * the order of calls matters: freed slots are handed out last freed first, so expected ids follow
 * from the appends and removals before them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "mesh/TriangleMesh.h"
#include "support/MeshFixtures.h"
#include "support/MeshInvariants.h"

using Wm4::Vector3f;

namespace
{

// The positions depend only on the loop index, so tests can predict them: index 2 gives (2, 4, 0)
// and index 5 gives (5, 4, 0), since 25 % 7 is 4. Ids equal the index only on a mesh without free
// slots; otherwise the new vertices fill the freed ones first.
void AddVertices(TriangleMesh& mesh, int n)
{
    for (int i = 0; i < n; ++i)
    {
        mesh.AppendVertex(Vector3f(float(i), float(i * i % 7), 0.0f), nullptr);
    }
}

// Returns a snapshot of the live ids in ascending order. Callers may change the mesh while looping
// over the result, which then no longer follows the mesh.
std::vector<int> VertexIds(const MeshBase& mesh)
{
    std::vector<int> ids;
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        ids.push_back(*it);
    }
    return ids;
}

std::vector<int> TriangleIds(const MeshBase& mesh)
{
    std::vector<int> ids;
    for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end; ++it)
    {
        ids.push_back(*it);
    }
    return ids;
}

// The ids come in the order in which the triangles were attached to the vertex, which need not be
// ascending.
std::vector<int> TrianglesAt(const MeshBase& mesh, int vertex)
{
    IndexCollector collector;
    mesh.VisitVertexTriangles(vertex, collector);
    return collector.ids;
}

std::vector<int> Corners(const MeshBase& mesh, int t)
{
    int c[3];
    mesh.GetTriangle(t, c);
    return {c[0], c[1], c[2]};
}

}  // namespace

TEST(TriangleMeshTest, NewMeshIsEmpty)
{
    TriangleMesh mesh;
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    // The max id is one past the highest slot used so far, not the highest id itself, so an empty
    // mesh reports 0 and three appends report 3.
    EXPECT_EQ(mesh.GetMaxVertexID(), 0);
    EXPECT_EQ(mesh.GetTriangleCount(), 0);
    EXPECT_EQ(mesh.GetMaxTriangleID(), 0);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    EXPECT_FALSE(mesh.HasUVSet(0));
    EXPECT_FALSE(mesh.HasScalarSet(0));
    EXPECT_TRUE(mesh.BeginVertices() == mesh.EndVertices());
    EXPECT_TRUE(mesh.BeginTriangles() == mesh.EndTriangles());
}

TEST(TriangleMeshTest, AppendVertexStoresNormalAsGiven)
{
    TriangleMesh mesh;
    const Vector3f n(0, 3, 4);
    const int a = mesh.AppendVertex(Vector3f(1, 2, 3), &n);
    const int b = mesh.AppendVertex(Vector3f(4, 5, 6), nullptr);
    // The odd starting value of the normal makes sure that the read below really writes it.
    Vector3f p, m(7, 7, 7);
    mesh.GetVertex(a, p, &m);
    EXPECT_EQ(p, Vector3f(1, 2, 3));
    EXPECT_EQ(m, n);
    mesh.GetNormal(b, m);
    // A vertex appended without a normal gets the unit Z vector.
    EXPECT_EQ(m, Vector3f::UNIT_Z);
    // Starts as opaque white so that reading the default colour has to change it.
    Wm4::ColorRGBA colour(1, 1, 1, 1);
    mesh.GetVertexColor(b, colour);
    EXPECT_EQ(colour, Wm4::ColorRGBA());
    mesh.SetVertexColor(b, Wm4::ColorRGBA::WHITE);
    mesh.GetVertexColor(b, colour);
    EXPECT_EQ(colour, Wm4::ColorRGBA::WHITE);

    const Vector3f untouched(-1, -1, -1);
    Vector3f normal = untouched;
    mesh.SetVertex(a, Vector3f(9, 9, 9), nullptr);
    mesh.GetVertex(a, p, nullptr);
    EXPECT_EQ(p, Vector3f(9, 9, 9));
    mesh.GetNormal(a, normal);
    EXPECT_EQ(normal, n);  // SetVertex without a normal keeps it
    mesh.SetNormal(a, untouched);
    mesh.GetPosition(a, p);
    mesh.GetNormal(a, normal);
    EXPECT_EQ(p, Vector3f(9, 9, 9));
    EXPECT_EQ(normal, untouched);
}

TEST(TriangleMeshTest, RejectedTrianglesChangeNothing)
{
    TriangleMesh mesh;
    // Four vertices make ids 0 to 3 valid, so id 4 in the table below is the first one out of
    // range.
    AddVertices(mesh, 4);
    ASSERT_EQ(mesh.AppendTriangle(0, 1, 2), 0);
    TriangleMesh lone;
    // In this second mesh the corners are within range but freed, which tests liveness apart from
    // the range check.
    AddVertices(lone, 3);
    lone.AppendTriangle(0, 1, 2);
    lone.RemoveTriangle(0);  // frees 0, 1, 2
    struct Case
    {
        const char* name;
        int a, b, c;
    };
    const Case cases[] = {
        {"repeated corner", 0, 0, 1}, {"repeated last", 1, 2, 2},    {"at max id", 0, 1, 4},
        {"negative id", -1, 1, 2},    {"far beyond", 0, 1, 1 << 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same mesh is used for all the cases, so a rejected call that left an edge or an
        // attachment behind would also upset the counts of the cases after it.
        EXPECT_EQ(mesh.AppendTriangle(c.a, c.b, c.c), InvalidID);
        EXPECT_EQ(mesh.GetTriangleCount(), 1);
        EXPECT_EQ(mesh.GetEdgeCount(), 3);
        EXPECT_EQ(mesh.GetVertexTriangleCount(0), 1);
        EXPECT_EQ(mesh.GetVertexTriangleCount(3), 0);
        EXPECT_TRUE(CheckMeshInvariants(mesh));
    }
    lone.AppendVertex(Vector3f::ZERO, nullptr);          // takes slot 2, the last corner freed
    EXPECT_EQ(lone.AppendTriangle(0, 1, 2), InvalidID);  // 0 and 1 are freed
}

TEST(TriangleMeshTest, OneTriangleMakesThreeEdges)
{
    TriangleMesh mesh;
    AddVertices(mesh, 3);
    const int t = mesh.AppendTriangle(0, 1, 2);
    EXPECT_EQ(mesh.GetEdgeCount(), 3);
    for (int v = 0; v < 3; ++v)
    {
        // The ref is one more than the number of triangles at the vertex, so one triangle gives 2.
        EXPECT_EQ(mesh.VertexRecords()[v].ref, 2);
        EXPECT_EQ(mesh.GetVertexTriangleCount(v), 1);
        EXPECT_EQ(mesh.GetVertexEdgeCount(v), 2);
    }
    int ends[2], tris[2];
    // Ends are reported with the smaller id first, whichever way round the edge is asked for: 2, 0
    // comes back as 0, 2.
    mesh.GetEdge(mesh.FindEdge(2, 0), ends, tris);
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], 2);
    EXPECT_EQ(tris[0], t);
    // A free triangle place holds InvalidID, which is how an edge with a single triangle can be
    // told from a shared one.
    EXPECT_EQ(tris[1], InvalidID);
    EXPECT_EQ(mesh.FindEdge(0, 2), mesh.FindEdge(2, 0));
    EXPECT_EQ(mesh.FindEdge(2, 2), InvalidID);
    Vector3f p[2];
    mesh.GetEdgePositions(mesh.FindEdge(0, 2), p, nullptr);
    EXPECT_EQ(p[0], Vector3f(0, 0, 0));
    EXPECT_EQ(p[1], Vector3f(2, 4, 0));
    EXPECT_EQ(mesh.GetTriangleVertex(t, 2), 2);
}

// An edge has room for two triangles, yet a third on the same pair is accepted. This follows what
// the edge then records and how later removals treat it.
TEST(TriangleMeshTest, SharedAndOverfullEdges)
{
    TriangleMesh mesh;
    AddVertices(mesh, 5);
    const int first = mesh.AppendTriangle(0, 1, 2);
    const int second = mesh.AppendTriangle(2, 1, 3);
    // Two triangles have six sides, and the side 1-2 they share is stored once, which leaves five
    // edges.
    EXPECT_EQ(mesh.GetEdgeCount(), 5);
    const int shared = mesh.FindEdge(1, 2);
    int ends[2], tris[2];
    mesh.GetEdge(shared, ends, tris);
    EXPECT_EQ(tris[0], first);
    EXPECT_EQ(tris[1], second);

    // A third triangle takes the second place; the first stays.
    const int third = mesh.AppendTriangle(1, 2, 4);
    mesh.GetEdge(shared, ends, tris);
    EXPECT_EQ(tris[0], first);
    EXPECT_EQ(tris[1], third);

    // Removing the unrecorded one still drops a record: the edge now forgets `third`.
    mesh.RemoveTriangle(second);
    mesh.GetEdge(shared, ends, tris);
    EXPECT_EQ(tris[0], first);
    EXPECT_EQ(tris[1], InvalidID);
    // After these steps the edge names only the first triangle although the third still uses the
    // side. The pair is handed to the check because its record no longer matches its users.
    const VertexPairSet overfull = {{1, 2}};
    EXPECT_TRUE(CheckMeshInvariants(mesh, &overfull));
    // ...and removing `first` removes the edge although `third` still has that side.
    mesh.RemoveTriangle(first);
    EXPECT_EQ(mesh.FindEdge(1, 2), InvalidID);
    EXPECT_TRUE(CheckMeshInvariants(mesh, &overfull));
}

// When the triangle in the first place of a shared edge goes, the other one moves up from the
// second place, so a remaining triangle is found in tris[0] and the free place is tris[1].
TEST(TriangleMeshTest, RemoveTriangleKeepsTheSharedEdge)
{
    TriangleMesh mesh;
    AddVertices(mesh, 4);
    const int first = mesh.AppendTriangle(0, 1, 2);
    const int second = mesh.AppendTriangle(2, 1, 3);
    mesh.RemoveTriangle(first);
    int ends[2], tris[2];
    mesh.GetEdge(mesh.FindEdge(1, 2), ends, tris);
    EXPECT_EQ(tris[0], second);
    EXPECT_EQ(tris[1], InvalidID);
    // Vertex 0 was used by the removed triangle alone, so it is freed with it. Vertices 1 and 2
    // survive through the second triangle.
    EXPECT_FALSE(mesh.IsLiveVertex(0));
    EXPECT_EQ(mesh.GetVertexCount(), 3);
    // Of five edges, 0-1 and 0-2 are gone while 1-2 stays for the second triangle.
    EXPECT_EQ(mesh.GetEdgeCount(), 3);
    EXPECT_TRUE(CheckMeshInvariants(mesh));
    EXPECT_EQ(VertexIds(mesh), (std::vector<int>{1, 2, 3}));
    // The count drops to 3 but the max id stays at 4, so loops over ids must use the max id and
    // skip free slots.
    EXPECT_LT(mesh.GetVertexCount(), mesh.GetMaxVertexID());
}

TEST(TriangleMeshTest, RemovingALoneTriangleFreesCornersInOrder)
{
    TriangleMesh mesh;
    AddVertices(mesh, 3);
    const int t = mesh.AppendTriangle(0, 1, 2);
    mesh.RemoveTriangle(t);
    EXPECT_EQ(mesh.GetVertexCount(), 0);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    EXPECT_EQ(mesh.GetTriangleCount(), 0);
    EXPECT_TRUE(mesh.BeginVertices() == mesh.EndVertices());
    // Corners are freed 0, 1, 2, so the free list hands out 2, 1, 0.
    EXPECT_EQ(mesh.AppendVertex(Vector3f::ZERO, nullptr), 2);
    EXPECT_EQ(mesh.AppendVertex(Vector3f::ZERO, nullptr), 1);
    EXPECT_EQ(mesh.AppendVertex(Vector3f::ZERO, nullptr), 0);
    // The only triangle slot was freed as well, so the new triangle gets the old id back.
    EXPECT_EQ(mesh.AppendTriangle(2, 1, 0), t);
    EXPECT_TRUE(CheckMeshInvariants(mesh));
}

// A triangle is dangling when one of its vertices has no other triangle. Removing it can leave a
// neighbour in the same state, so the stripping goes on until no such vertex is left.
TEST(TriangleMeshTest, RemoveDanglingTriangles)
{
    {
        TriangleMesh mesh;
        AddVertices(mesh, 3);
        mesh.AppendTriangle(0, 1, 2);
        mesh.RemoveDanglingTriangles();
        EXPECT_EQ(mesh.GetVertexCount(), 0);
        EXPECT_EQ(mesh.GetTriangleCount(), 0);
    }
    {
        // Each vertex of the tetrahedron lies on three triangles, so nothing qualifies.
        auto mesh = fixtures::Tetrahedron();
        mesh->RemoveDanglingTriangles();
        EXPECT_EQ(mesh->GetTriangleCount(), 4);
        EXPECT_EQ(mesh->GetVertexCount(), 4);
    }
    {
        // A flap on edge 1-2 of the tetrahedron with a vertex of its own, plus a loose vertex.
        auto mesh = fixtures::Tetrahedron();
        // A vertex without triangles does not count as dangling: exactly one triangle is what
        // triggers removal, so this one has to survive.
        const int loose = mesh->AppendVertex(Vector3f(5, 5, 5), nullptr);
        const int tip = mesh->AppendVertex(Vector3f(1, 1, -1), nullptr);
        mesh->AppendTriangle(1, 2, tip);
        mesh->RemoveDanglingTriangles();
        EXPECT_EQ(mesh->GetTriangleCount(), 4);
        EXPECT_FALSE(mesh->IsLiveVertex(tip));
        EXPECT_TRUE(mesh->IsLiveVertex(loose));
        // Edge 1-2 carried three triangles; removing the flap dropped one of the two it
        // recorded, so it now records one of its two remaining triangles.
        const VertexPairSet overfull = {{1, 2}};
        EXPECT_TRUE(CheckMeshInvariants(*mesh, &overfull));
        EXPECT_TRUE(mesh->IsBoundaryVertexPair(1, 2));
    }
    {
        // Vertices 0 and 3 have one triangle each. Removing the first triangle leaves the second
        // on its own, so it goes too and the mesh ends up empty.
        TriangleMesh mesh;
        AddVertices(mesh, 4);
        mesh.AppendTriangle(0, 1, 2);
        mesh.AppendTriangle(2, 1, 3);
        mesh.RemoveDanglingTriangles();
        EXPECT_EQ(mesh.GetTriangleCount(), 0);
        EXPECT_EQ(mesh.GetVertexCount(), 0);
    }
}

// Compares the library's stripping with a plain reference loop that defines the expected order.
// The live ids alone would not show a different removal order; the free lists do, since they
// remember what was freed last.
TEST(TriangleMeshTest, RemoveDanglingTrianglesRemovesInTheRestartingWalksOrder)
{
    // The removal order decides which slots later appends reuse, so compare it with the walk
    // that restarts from the smallest id after every removal, on random meshes with fins.
    for (unsigned seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE(seed);
        // Seeding with the loop value makes a failing seed from the trace repeatable on the same C
        // library.
        std::srand(seed);
        TriangleMesh fast;
        TriangleMesh slow;
        fixtures::MakeGrid(fast, 4, 3);
        for (int k = 0; k < 25; ++k)
        {
            // The two ids may be equal or name a freed slot. The append is then refused, and the
            // new vertex stays without a triangle, which adds another case to strip around.
            const int a = std::rand() % fast.GetMaxVertexID();
            const int b = std::rand() % fast.GetMaxVertexID();
            const int c = fast.AppendVertex(Vector3f(float(k), 9, 9), nullptr);
            fast.AppendTriangle(a, b, c);
            // More than one triangle is required so that a removal never leaves the mesh without
            // any; it also keeps the list non-empty for the modulo below.
            if (std::rand() % 3 == 0 && fast.GetTriangleCount() > 1)
            {
                const std::vector<int> live = TriangleIds(fast);
                fast.RemoveTriangle(live[size_t(std::rand()) % live.size()]);
            }
        }
        // Copying renumbers without gaps, so the first copy alone would leave different ids and
        // free lists in the two meshes. Copying back gives both the same starting point.
        slow.Copy(fast);
        fast.Copy(slow);  // both dense and identical
        // The copy rebuilt every edge; only pairs with more than two triangles now can lose a
        // record while stripping.
        VertexPairSet overfull;
        // Counts the triangles on each pair of vertices, independently of the mesh's own edge
        // records.
        std::map<std::pair<int, int>, int> users;
        for (int t : TriangleIds(slow))
        {
            const std::vector<int> c = Corners(slow, t);
            for (int k = 0; k < 3; ++k)
            {
                // The smaller id goes first so that both directions of a side count as one pair:
                // corners 2, 1, 3 give 1-2, 1-3 and 2-3.
                const std::pair<int, int> pair(std::min(c[k], c[(k + 1) % 3]),
                                               std::max(c[k], c[(k + 1) % 3]));
                // The third user of a pair is the first that an edge cannot hold beside the other
                // two.
                if (++users[pair] > 2)
                {
                    overfull.insert(pair);
                }
            }
        }
        fast.RemoveDanglingTriangles();
        // The reference loop removes one triangle per round and starts over, so it ends at the
        // latest when no triangles are left.
        for (;;)
        {
            int single = InvalidID;
            // The ids are ascending, so the first match is the smallest vertex with a single
            // triangle. The removal waits until this loop is over.
            for (int v : VertexIds(slow))
            {
                if (slow.GetVertexTriangleCount(v) == 1)
                {
                    single = v;
                    break;
                }
            }
            if (single == InvalidID)
            {
                break;
            }
            slow.RemoveTriangle(TrianglesAt(slow, single)[0]);
        }
        ASSERT_TRUE(CheckMeshInvariants(fast, &overfull));
        EXPECT_EQ(VertexIds(fast), VertexIds(slow));
        EXPECT_EQ(TriangleIds(fast), TriangleIds(slow));
        // Same free lists: the next appends land in the same slots.
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(fast.AppendVertex(Vector3f::ZERO, nullptr),
                      slow.AppendVertex(Vector3f::ZERO, nullptr));
        }
        // The vertex slots were compared by appending. For triangles and edges only the heads are
        // compared, that is, the slot each list would give out next.
        EXPECT_EQ(fast.TriangleRecords().GetFreeHead(), slow.TriangleRecords().GetFreeHead());
        EXPECT_EQ(fast.EdgeRecords().GetFreeHead(), slow.EdgeRecords().GetFreeHead());
    }
}

// Replacing the corners keeps the triangle's id. Unlike removal, it does not free vertices that
// lose their last triangle.
TEST(TriangleMeshTest, SetTriangle)
{
    TriangleMesh mesh;
    AddVertices(mesh, 7);
    const int t = mesh.AppendTriangle(0, 1, 2);
    EXPECT_FALSE(mesh.SetTriangle(t + 1, 4, 5, 6));
    EXPECT_FALSE(mesh.SetTriangle(-1, 4, 5, 6));
    EXPECT_FALSE(mesh.SetTriangle(t, 4, 4, 6));
    // With seven vertices the ids end at 6, so one bad corner is enough for the call to be
    // refused, and the old corners must still be there afterwards.
    EXPECT_FALSE(mesh.SetTriangle(t, 4, 5, 7));
    EXPECT_EQ(Corners(mesh, t), (std::vector<int>{0, 1, 2}));

    ASSERT_TRUE(mesh.SetTriangle(t, 4, 5, 6));
    EXPECT_EQ(Corners(mesh, t), (std::vector<int>{4, 5, 6}));
    for (int v : {0, 1, 2})
    {
        EXPECT_TRUE(mesh.IsLiveVertex(v));  // left without triangles, but not freed
        EXPECT_EQ(mesh.GetVertexTriangleCount(v), 0);
        EXPECT_EQ(mesh.GetVertexEdgeCount(v), 0);
    }
    // The three old edges are gone and three new ones made, so the total is the same although the
    // pairs differ.
    EXPECT_EQ(mesh.GetEdgeCount(), 3);
    EXPECT_NE(mesh.FindEdge(6, 4), InvalidID);
    EXPECT_TRUE(CheckMeshInvariants(mesh));

    TriangleMesh freed;
    AddVertices(freed, 6);
    const int gone = freed.AppendTriangle(0, 1, 2);
    freed.AppendTriangle(3, 4, 5);
    freed.RemoveTriangle(gone);
    // Id 0 is within the range of triangle slots but freed, and a freed slot cannot be brought
    // back this way.
    EXPECT_FALSE(freed.SetTriangle(gone, 3, 4, 5));
}

// A triangle can outlive the edge on one of its sides. Moving it to other corners is then refused,
// although the new corners 5, 6 and 7 are valid, and it keeps the corners it had.
TEST(TriangleMeshTest, SetTriangleRefusesATriangleThatLostAnEdge)
{
    // Overfull pair 1-2: after two removals the remaining triangle has no edge on that side.
    TriangleMesh mesh;
    AddVertices(mesh, 8);
    const int a = mesh.AppendTriangle(0, 1, 2);
    const int b = mesh.AppendTriangle(2, 1, 3);
    const int c = mesh.AppendTriangle(1, 2, 4);
    mesh.RemoveTriangle(b);
    // The edge has already forgotten c through the removal of b, so taking away a empties it and
    // frees it while c still uses the side.
    mesh.RemoveTriangle(a);
    ASSERT_EQ(mesh.FindEdge(1, 2), InvalidID);
    EXPECT_FALSE(mesh.SetTriangle(c, 5, 6, 7));
    EXPECT_EQ(Corners(mesh, c), (std::vector<int>{1, 2, 4}));
}

// Both modes of clearing must leave the same visible state: no elements and ids from 0 again, with
// the attribute sets still registered.
TEST(TriangleMeshTest, ClearKeepsSetsAndRestartsIds)
{
    for (bool freeMemory : {false, true})
    {
        auto mesh = fixtures::Tetrahedron();
        const int uv = mesh->AppendUVSet();
        const int scalar = mesh->AppendScalarSet();
        mesh->InitializeUVSet(uv);
        // The value is written after the set is initialized, because initializing drops the values
        // already stored.
        mesh->SetVertexUV(2, uv, Wm4::Vector2f(1, 2));
        mesh->SetVertexScalar(2, scalar, 5.0f);
        mesh->Clear(freeMemory);
        EXPECT_EQ(mesh->GetVertexCount(), 0);
        EXPECT_EQ(mesh->GetEdgeCount(), 0);
        EXPECT_EQ(mesh->GetTriangleCount(), 0);
        EXPECT_EQ(mesh->GetMaxVertexID(), 0);
        EXPECT_TRUE(mesh->HasUVSet(uv));
        Wm4::Vector2f out;
        EXPECT_FALSE(mesh->GetVertexUV(2, uv, out));
        float value = 0.0f;
        // The UV value is gone after clearing but the scalar for the same id can still be read.
        // Emptying scalars takes a call to ClearScalarSet.
        EXPECT_TRUE(mesh->GetVertexScalar(2, scalar, value));
        EXPECT_EQ(value, 5.0f);
        EXPECT_EQ(mesh->AppendVertex(Vector3f::ZERO, nullptr), 0);
        // The recycled links record starts clean.
        Wm4::ColorRGBA colour(1, 1, 1, 1);
        mesh->GetVertexColor(0, colour);
        EXPECT_EQ(colour, Wm4::ColorRGBA());
        EXPECT_EQ(mesh->GetVertexTriangleCount(0), 0);
        EXPECT_TRUE(CheckMeshInvariants(*mesh));
    }
}

// The mean is taken over triangle sides, not over distinct edges, so a shared edge counts once for
// each of its triangles.
TEST(TriangleMeshTest, GetEdgeLengthStats)
{
    float lo, hi, mean;
    TriangleMesh empty;
    empty.GetEdgeLengthStats(lo, hi, mean);
    // With no edges the minimum keeps its starting value instead of 0, so callers must not take it
    // for a length.
    EXPECT_EQ(lo, FLT_MAX);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_EQ(mean, 0.0f);

    TriangleMesh mesh;
    mesh.AppendVertex(Vector3f(0, 0, 0), nullptr);
    mesh.AppendVertex(Vector3f(3, 0, 0), nullptr);
    mesh.AppendVertex(Vector3f(3, 4, 0), nullptr);
    mesh.AppendTriangle(0, 1, 2);
    mesh.GetEdgeLengthStats(lo, hi, mean);
    EXPECT_EQ(lo, 3.0f);
    EXPECT_EQ(hi, 5.0f);
    EXPECT_EQ(mean, 4.0f);

    // A second triangle on the hypotenuse: sides 3, 4, 5 and 5, 4, 3 -> the shared 5 twice.
    mesh.AppendVertex(Vector3f(0, 4, 0), nullptr);
    mesh.AppendTriangle(0, 2, 3);
    mesh.GetEdgeLengthStats(lo, hi, mean);
    // The six sides add up to 24, and 24 / 6 is 4. Over the five distinct edges 3, 4, 5, 3, 4 the
    // mean would be 3.8, so this value tells the two ways of counting apart.
    EXPECT_EQ(mean, 4.0f);
    mesh.AppendVertex(Vector3f(0, 0, 10), nullptr);
    mesh.AppendTriangle(0, 1, 4);  // sides 3, sqrt(109), 10
    mesh.GetEdgeLengthStats(lo, hi, mean);
    // The third triangle adds 3 + 10 = 13 and the root of 109, about 10.44, which makes nine sides
    // and a mean of about 5.27.
    EXPECT_FLOAT_EQ(mean, float((24.0 + 13.0 + std::sqrt(109.0)) / 9.0));
    EXPECT_FLOAT_EQ(hi, float(std::sqrt(109.0)));
}

TEST(MeshBaseTest, UVSets)
{
    auto mesh = fixtures::Tetrahedron();
    EXPECT_FALSE(mesh->HasUVSet(-1));
    EXPECT_EQ(mesh->AppendUVSet(), 0);
    EXPECT_EQ(mesh->AppendUVSet(), 1);
    EXPECT_EQ(mesh->AppendUVSet(), 2);
    EXPECT_TRUE(mesh->HasUVSet(2));
    EXPECT_FALSE(mesh->HasUVSet(3));
    EXPECT_FALSE(mesh->HasUVSet(InvalidID));

    EXPECT_TRUE(mesh->SetVertexUV(1, 0, Wm4::Vector2f(1, 1)));
    // False does not mean failure here. It says that the vertex already had a value, and the new
    // one is stored all the same, as the read below shows.
    EXPECT_FALSE(mesh->SetVertexUV(1, 0, Wm4::Vector2f(2, 2)));
    Wm4::Vector2f uv;
    EXPECT_TRUE(mesh->GetVertexUV(1, 0, uv));
    EXPECT_EQ(uv, Wm4::Vector2f(2, 2));
    EXPECT_FALSE(mesh->GetVertexUV(1, 1, uv));

    // Triangle 1 is (0, 1, 3): only the first two corners get a value.
    mesh->SetVertexUV(0, 0, Wm4::Vector2f(0, 0));
    const Wm4::Vector2f untouched(-5, -5);
    Wm4::Vector2f corners[3] = {untouched, untouched, untouched};
    // Corners are filled in order and the call returns false at the first one without a value, so
    // on false the array may be partly written.
    EXPECT_FALSE(mesh->GetTriangleUV(1, 0, corners));
    EXPECT_EQ(corners[0], Wm4::Vector2f(0, 0));
    EXPECT_EQ(corners[1], Wm4::Vector2f(2, 2));
    EXPECT_EQ(corners[2], untouched);
    mesh->SetVertexUV(3, 0, Wm4::Vector2f(3, 3));
    EXPECT_TRUE(mesh->GetTriangleUV(1, 0, corners));

    // Triangle 0 is (0, 2, 1): the middle corner lacks a value.
    corners[2] = untouched;
    EXPECT_FALSE(mesh->GetTriangleUV(0, 0, corners));
    EXPECT_EQ(corners[0], Wm4::Vector2f(0, 0));
    // Vertex 1 does have a value, but it comes after the missing corner and is never reached, so a
    // later corner is not filled in past a gap.
    EXPECT_EQ(corners[2], untouched);

    // Clearing drops the values and keeps the set's index valid.
    mesh->ClearUVSet(0);
    EXPECT_TRUE(mesh->HasUVSet(0));
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_FALSE(mesh->GetVertexUV(v, 0, uv));
    }
}

// Initializing a set throws away its values and gives it one page per 1024 vertices, rounded up:
// 1024 vertices need one page, 1025 need two and 2049 need three.
TEST(MeshBaseTest, InitializeSetsSizesForTheLiveVertices)
{
    for (const auto& [vertices, pages] :
         std::vector<std::pair<int, unsigned>>{{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2049, 3}})
    {
        SCOPED_TRACE(vertices);
        TriangleMesh mesh;
        AddVertices(mesh, vertices);
        const int uv = mesh.AppendUVSet();
        // No vertex has id 5000, yet the value is accepted: sets do not check ids against the live
        // vertices. It is there so that initializing has something to drop.
        mesh.SetVertexUV(5000, uv, Wm4::Vector2f(1, 1));
        mesh.InitializeUVSet(uv);
        Wm4::Vector2f out;
        EXPECT_FALSE(mesh.GetVertexUV(5000, uv, out));
        EXPECT_EQ(mesh.UVSetAt(uv).GetPageCount(), pages);
        const int scalar = mesh.AppendScalarSet();
        mesh.InitializeScalarSet(scalar);
        float value;
        // A sized page is not the same as a stored value, so vertex 0 has none yet even where it
        // exists.
        EXPECT_FALSE(mesh.GetVertexScalar(0, scalar, value));
        // A vertex beyond the sized pages still takes a value: pages grow on demand.
        EXPECT_TRUE(mesh.SetVertexScalar(4096, scalar, 2.0f));
        // At 1024 entries a page, id 4096 is the first of the fifth page, past the three pages
        // that the largest case has.
        EXPECT_TRUE(mesh.GetVertexScalar(4096, scalar, value));
        EXPECT_EQ(value, 2.0f);
        mesh.ClearScalarSet(scalar);
        EXPECT_FALSE(mesh.GetVertexScalar(4096, scalar, value));
    }
}

TEST(MeshBaseTest, IteratorsWalkLiveElementsInAscendingOrder)
{
    TriangleMesh mesh;
    AddVertices(mesh, 6);
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendTriangle(3, 4, 5);
    mesh.AppendTriangle(1, 2, 3);
    // Vertices 1 and 2 stay because the third triangle uses them.
    mesh.RemoveTriangle(0);  // frees vertex 0 and triangle 0
    EXPECT_EQ(VertexIds(mesh), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(TriangleIds(mesh), (std::vector<int>{1, 2}));

    VertexIterator end = mesh.EndVertices();
    // The end iterator stands one past the last slot, so its value is a bound and not a usable id.
    EXPECT_EQ(*end, mesh.GetMaxVertexID());
    // Advancing at the end has no effect, so the iterator still compares equal to a fresh end.
    ++end;
    EXPECT_TRUE(end == mesh.EndVertices());

    // Assignment takes the other's position; copies walk on their own.
    VertexIterator a = mesh.BeginVertices();
    VertexIterator b = mesh.BeginVertices();
    ++b;
    ++b;
    a = b;
    // Vertex 0 is free, so the walk starts at 1 and two steps lead to 3.
    EXPECT_EQ(*a, 3);
    VertexIterator c(a);
    ++c;
    EXPECT_EQ(*a, 3);
    EXPECT_EQ(*c, 4);

    // Removals during a walk are seen as free slots.
    TriangleIterator walk = mesh.BeginTriangles();
    EXPECT_EQ(*walk, 1);
    mesh.RemoveTriangle(2);
    ++walk;
    EXPECT_TRUE(walk == mesh.EndTriangles());

    TriangleMesh gone;
    AddVertices(gone, 3);
    gone.AppendTriangle(0, 1, 2);
    gone.RemoveTriangle(0);
    // The max id is still 3 here, so the begin iterator has to skip all three free slots to reach
    // the end.
    EXPECT_TRUE(gone.BeginVertices() == gone.EndVertices());
}

// Checks that cursors and visitors give the same order, which is the order of attachment and not
// of ids.
TEST(MeshAdjacencyTest, CursorsAndVisitorsFollowAttachmentOrder)
{
    auto mesh = fixtures::Fan(5);
    mesh->SetTriangle(1, 0, 2, 3);  // detach and re-attach triangle 1: it moves to the tail
    std::vector<int> seen;
    NeighbourCursor cursor;
    // The vertex must be set before the Begin call, which takes its starting point from it.
    cursor.vertex = 0;
    mesh->BeginVertexTriangles(cursor);
    for (int t = mesh->NextVertexTriangle(cursor); t != InvalidID;
         t = mesh->NextVertexTriangle(cursor))
    {
        seen.push_back(t);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 3, 4, 1}));
    // Asking again after the last triangle keeps giving InvalidID, with the position resting on
    // the end mark.
    EXPECT_EQ(mesh->NextVertexTriangle(cursor), InvalidID);
    EXPECT_EQ(cursor.position, NeighbourCursor::END_MARK);
    EXPECT_EQ(TrianglesAt(*mesh, 0), seen);

    // Edges of the centre, in creation order: 0-1 and 0-2 from triangle 0, then 0-3, 0-4, 0-5.
    IndexCollector edges;
    // Spokes 0-2 and 0-3 of the re-attached triangle are shared with its neighbours, so they
    // survived the detach and kept their places. The edge order is therefore unchanged although
    // the triangle order is not.
    EXPECT_EQ(mesh->VisitVertexEdges(0, edges), 5);
    ASSERT_EQ(edges.ids.size(), 5u);
    int ends[2], tris[2];
    for (size_t k = 0; k < edges.ids.size(); ++k)
    {
        mesh->GetEdge(edges.ids[k], ends, tris);
        EXPECT_EQ(ends[0], 0);
        EXPECT_EQ(ends[1], int(k) + 1);
    }
    NeighbourCursor edgeCursor;
    edgeCursor.vertex = 3;
    mesh->BeginVertexEdges(edgeCursor);
    EXPECT_NE(mesh->NextVertexEdge(edgeCursor), InvalidID);

    // A vertex without triangles: the collector is emptied and stays empty.
    const int lone = mesh->AppendVertex(Vector3f(9, 9, 9), nullptr);
    IndexCollector collector;
    // Old entries are put in to show that a visit empties the collector even when there is nothing
    // to report.
    collector.ids = {7, 7};
    mesh->VisitVertexTriangles(lone, collector);
    EXPECT_TRUE(collector.ids.empty());
    NeighbourCursor empty;
    empty.vertex = lone;
    mesh->BeginVertexTriangles(empty);
    EXPECT_EQ(mesh->NextVertexTriangle(empty), InvalidID);
}

namespace
{

/// Builds a closed fan of six triangles around vertex 0 (rim 1..6) from a given attachment
/// order and with given flips; optional extra triangles at the centre come first or last.
void BuildFan(TriangleMesh& mesh, const std::vector<int>& order, unsigned flips)
{
    // Clearing restarts the ids at 0, which the fixed corner numbers below rely on: the centre has
    // to be 0 and the rim 1 to 6.
    mesh.Clear(false);
    AddVertices(mesh, 7);
    for (int k : order)
    {
        // The modulo closes the ring: triangle 0 spans rim 1 and 2, and triangle 5 spans rim 6 and
        // 1.
        const int a = 1 + k, b = 1 + (k + 1) % 6;
        // Bit k picks the other corner layout for triangle k. For k = 0 it gives (2, 0, 1) instead
        // of (0, 1, 2): the same cyclic order, but with the centre in the second corner.
        if ((flips >> k) & 1u)
        {
            mesh.AppendTriangle(b, 0, a);
        }
        else
        {
            mesh.AppendTriangle(0, a, b);
        }
    }
}

}  // namespace

// Whether a vertex lies on the boundary must not depend on the order of attachment or on which
// corner of a triangle holds it.
TEST(MeshAdjacencyTest, IsBoundaryVertexOnFans)
{
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 0, 5, 1, 4, 2}, {2, 4, 0, 1, 5, 3}};
    for (const std::vector<int>& order : orders)
    {
        // The masks switch none, triangles 0, 2 and 4, all six, and triangles 1 and 5 to the other
        // layout.
        for (unsigned flips : {0u, 0x15u, 0x3Fu, 0x22u})
        {
            SCOPED_TRACE(::testing::Message()
                         << "order " << order[0] << order[1] << order[2] << " flips " << flips);
            TriangleMesh mesh;
            BuildFan(mesh, order, flips);
            EXPECT_FALSE(mesh.IsBoundaryVertex(0));
            // A rim vertex has two triangles, and its outer edges belong to one triangle each.
            EXPECT_TRUE(mesh.IsBoundaryVertex(1));
            EXPECT_TRUE(mesh.IsBoundaryVertex(4));
        }
    }
    TriangleMesh mesh;
    AddVertices(mesh, 4);
    EXPECT_TRUE(mesh.IsBoundaryVertex(0));  // isolated
    mesh.AppendTriangle(0, 1, 2);
    EXPECT_TRUE(mesh.IsBoundaryVertex(0));  // one triangle

    // An open fan: its centre is a boundary vertex.
    EXPECT_TRUE(fixtures::Fan(5, false)->IsBoundaryVertex(0));
    // Three triangles are the smallest closed fan, as each one then borders both others.
    EXPECT_FALSE(fixtures::Fan(3)->IsBoundaryVertex(0));
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_FALSE(fixtures::Tetrahedron()->IsBoundaryVertex(v));
    }
}

// Only the fan that holds the first attached triangle decides the answer; other triangles at the
// vertex are not looked at. The same set of triangles can thus give different results in a
// different order.
TEST(MeshAdjacencyTest, IsBoundaryVertexJudgesTheFirstFan)
{
    // Two closed fans around vertex 0 that share only vertex 0 (rims 1..6 and 7..10).
    TriangleMesh bowtie;
    BuildFan(bowtie, {0, 1, 2, 3, 4, 5}, 0);
    // These get ids 7 to 10, right after the seven vertices of the first fan.
    AddVertices(bowtie, 4);
    for (int k = 0; k < 4; ++k)
    {
        bowtie.AppendTriangle(0, 7 + k, 7 + (k + 1) % 4);
    }
    EXPECT_FALSE(bowtie.IsBoundaryVertex(0));

    // A closed fan plus a stray triangle at the centre that shares no other corner.
    TriangleMesh fanFirst;
    BuildFan(fanFirst, {0, 1, 2, 3, 4, 5}, 0);
    AddVertices(fanFirst, 2);
    fanFirst.AppendTriangle(0, 7, 8);
    EXPECT_FALSE(fanFirst.IsBoundaryVertex(0));

    TriangleMesh strayFirst;
    AddVertices(strayFirst, 9);
    strayFirst.AppendTriangle(0, 7, 8);
    for (int k = 0; k < 6; ++k)
    {
        strayFirst.AppendTriangle(0, 1 + k, 1 + (k + 1) % 6);
    }
    // Same triangles as in the mesh above, but now the stray one comes first. Its edges at the
    // centre have one triangle each, so the vertex counts as boundary.
    EXPECT_TRUE(strayFirst.IsBoundaryVertex(0));
}

// An edge is on the boundary when it records exactly one triangle. Ids or pairs without an edge
// give false, so false alone does not mean that an inner edge exists.
TEST(MeshAdjacencyTest, BoundaryEdges)
{
    TriangleMesh mesh;
    AddVertices(mesh, 5);
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendTriangle(2, 1, 3);
    EXPECT_TRUE(mesh.IsBoundaryEdge(mesh.FindEdge(0, 1)));
    EXPECT_FALSE(mesh.IsBoundaryEdge(mesh.FindEdge(1, 2)));
    EXPECT_TRUE(mesh.IsBoundaryVertexPair(0, 1));
    EXPECT_TRUE(mesh.IsBoundaryVertexPair(1, 0));
    EXPECT_FALSE(mesh.IsBoundaryVertexPair(1, 2));
    EXPECT_FALSE(mesh.IsBoundaryVertexPair(2, 1));
    EXPECT_FALSE(mesh.IsBoundaryVertexPair(0, 3));  // no edge
    EXPECT_FALSE(mesh.IsBoundaryVertexPair(2, 2));
    EXPECT_FALSE(mesh.IsBoundaryEdge(InvalidID));
    EXPECT_FALSE(mesh.IsBoundaryEdge(99));
    // The id is looked up before the removal, because afterwards the pair can no longer be found.
    const int gone = mesh.FindEdge(0, 1);
    mesh.RemoveTriangle(0);
    EXPECT_FALSE(mesh.IsBoundaryEdge(gone));  // freed edge
}

TEST(MeshAdjacencyTest, VertexIdsThatNameNoLiveVertexHaveNoEdge)
{
    // One triangle; vertex 3 is live but on no triangle, 4 is freed, the rest lie past the slots
    // or below 0. Both ends' edge lists are read, so each of these must be refused before.
    TriangleMesh mesh;
    AddVertices(mesh, 5);
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendTriangle(1, 3, 4);
    mesh.RemoveTriangle(1);                                            // frees 3 and 4
    // Slots 3 and 4 were freed in that order, so the append takes 4. From here on 4 is live
    // without a triangle and 3 is a free slot within range.
    ASSERT_EQ(mesh.AppendVertex(Wm4::Vector3f(5, 5, 5), nullptr), 4);  // the last freed
    ASSERT_EQ(mesh.GetVertexCount(), 4);
    // The list covers a freed slot, the max id itself at 5, values far past it and both signs up
    // to the limits of int.
    for (int outside : {3, 5, 6, 40, 1 << 20, INT_MAX, -1, -2, INT_MIN})
    {
        SCOPED_TRACE(outside);
        for (int live : {0, 1, 2, 4})
        {
            EXPECT_EQ(mesh.FindEdge(live, outside), InvalidID);
            EXPECT_EQ(mesh.FindEdge(outside, live), InvalidID);
            EXPECT_FALSE(mesh.IsBoundaryVertexPair(live, outside));
            EXPECT_FALSE(mesh.IsBoundaryVertexPair(outside, live));
        }
        EXPECT_EQ(mesh.FindEdge(outside, outside), InvalidID);
    }
    EXPECT_NE(mesh.FindEdge(0, 1), InvalidID);
    // Both vertices are live, so here the answer comes from the lack of an edge and not from the
    // check of the ids.
    EXPECT_EQ(mesh.FindEdge(0, 4), InvalidID);
}

// A copy has no gaps: live elements are numbered from 0 in ascending order of their source ids,
// and each triangle keeps the order of its corners.
TEST(MeshCopyTest, CopyRenumbersDenselyInSourceOrder)
{
    TriangleMesh source;
    AddVertices(source, 6);
    source.AppendTriangle(0, 1, 2);
    source.AppendTriangle(5, 3, 4);
    source.AppendTriangle(2, 4, 3);
    source.RemoveTriangle(0);  // frees vertices 0, 1 and triangle 0
    source.AppendUVSet();
    source.SetVertexUV(2, 0, Wm4::Vector2f(1, 1));
    source.SetVertexColor(2, Wm4::ColorRGBA::WHITE);

    TriangleMesh copy;
    copy.AppendUVSet();
    // The target is filled first so that anything left over from its old contents would show in
    // the ids below.
    AddVertices(copy, 9);
    copy.Copy(source);
    // Source vertices 2, 3, 4, 5 become 0, 1, 2, 3; triangles 1, 2 become 0, 1.
    EXPECT_EQ(VertexIds(copy), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(copy.GetMaxVertexID(), 4);
    // Source corners 5, 3, 4 each drop by 2 and become 3, 1, 2.
    EXPECT_EQ(Corners(copy, 0), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(Corners(copy, 1), (std::vector<int>{0, 2, 1}));
    Vector3f p;
    copy.GetPosition(3, p);
    EXPECT_EQ(p, Vector3f(5, 4, 0));
    Wm4::Vector2f uv;
    EXPECT_FALSE(copy.GetVertexUV(0, 0, uv));  // sets and colours are not copied
    Wm4::ColorRGBA colour;
    copy.GetVertexColor(0, colour);
    EXPECT_EQ(colour, Wm4::ColorRGBA());
    EXPECT_TRUE(CheckMeshInvariants(copy));

    std::vector<int> remap = {42};
    TriangleMesh viaBase;
    // The cast makes the call go through the base class type, which has to give the same numbering
    // as the direct copy.
    viaBase.CopyFrom(static_cast<const MeshBase&>(source), &remap);
    ASSERT_EQ(remap.size(), 6u);
    EXPECT_EQ(remap[0], 42);  // kept: the resize only adds entries
    // The map is indexed by source id and grows to the source's max id of 6. Entries of freed ids
    // carry no new id, so only those of live vertices may be used.
    EXPECT_EQ(remap[2], 0);
    EXPECT_EQ(remap[5], 3);
    EXPECT_EQ(Corners(viaBase, 0), (std::vector<int>{3, 1, 2}));

    TriangleMesh self;
    fixtures::MakeTetrahedron(self);
    // Copying a mesh onto itself leaves it empty, through either function, so callers who want to
    // keep the contents must not do it.
    self.Copy(self);
    EXPECT_EQ(self.GetVertexCount(), 0);
    fixtures::MakeTetrahedron(self);
    self.CopyFrom(self, nullptr);
    EXPECT_EQ(self.GetVertexCount(), 0);
}

TEST(MeshCopyTest, AppendMeshRemap)
{
    TriangleMesh one;
    AddVertices(one, 3);
    one.AppendTriangle(0, 1, 2);

    TriangleMesh target;
    // Longer than needed on purpose: the call cuts the map to the source's max id, here 3.
    std::vector<int> remap(5, -1);
    EXPECT_TRUE(target.AppendMesh(one, remap));
    EXPECT_EQ(remap, (std::vector<int>{0, 1, 2}));

    std::vector<int> shortMap = {8, 9};
    // False reports only that the map was too short to fill. The geometry is appended all the
    // same, as the triangle count below shows, so repeating the call would add it again.
    EXPECT_FALSE(target.AppendMesh(one, shortMap));
    EXPECT_EQ(shortMap, (std::vector<int>{8, 9}));
    EXPECT_EQ(target.GetTriangleCount(), 2);
    EXPECT_EQ(Corners(target, 1), (std::vector<int>{3, 4, 5}));

    // New ids come from the free list first.
    TriangleMesh holes;
    AddVertices(holes, 3);
    holes.AppendTriangle(0, 1, 2);
    holes.RemoveTriangle(0);
    EXPECT_TRUE(holes.AppendMesh(one, remap));
    EXPECT_EQ(remap, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(CheckMeshInvariants(holes));
}

// Positions and normals are copied by id into vertices that already exist, provided both meshes
// have the same number of vertices.
TEST(MeshCopyTest, CopyVertices)
{
    auto target = fixtures::Tetrahedron();
    TriangleMesh moved;
    moved.Copy(*target);
    const Vector3f n(1, 0, 0);
    moved.SetVertex(2, Vector3f(7, 8, 9), &n);
    target->CopyVertices(moved);
    Vector3f p, m;
    target->GetVertex(2, p, &m);
    EXPECT_EQ(p, Vector3f(7, 8, 9));
    EXPECT_EQ(m, n);

    moved.AppendVertex(Vector3f(1, 1, 1), nullptr);
    moved.SetVertex(0, Vector3f(5, 5, 5), nullptr);
    target->CopyVertices(moved);  // counts differ: nothing happens
    target->GetPosition(0, p);
    EXPECT_EQ(p, Vector3f(0, 0, 0));

    // Equal counts but different live ids: only ids live in both are written.
    TriangleMesh shifted;
    AddVertices(shifted, 6);
    shifted.AppendTriangle(0, 1, 2);
    shifted.RemoveTriangle(0);  // live ids 3, 4, 5
    shifted.AppendVertex(Vector3f(6, 6, 6), nullptr);
    TriangleMesh small;
    AddVertices(small, 4);
    small.CopyVertices(shifted);
    small.GetPosition(2, p);
    // The source is live at 2 to 5 and the target at 0 to 3, so only 2 and 3 are written.
    EXPECT_EQ(p, Vector3f(6, 6, 6));
    // Ids 4 and 5 exist in the source alone and are not created here.
    EXPECT_EQ(small.GetMaxVertexID(), 4);
}

// The copies must not be copied in turn while the mesh grows, so the result is exactly twice the
// start.
TEST(MeshCopyTest, AppendMeshOntoItselfDoublesIt)
{
    auto mesh = fixtures::Tetrahedron();
    std::vector<int> remap(4, 0);
    EXPECT_TRUE(mesh->AppendMesh(*mesh, remap));
    EXPECT_EQ(remap, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(mesh->GetVertexCount(), 8);
    EXPECT_EQ(mesh->GetTriangleCount(), 8);
    // Triangle 3 is (1, 2, 3), and its copy has each corner moved up by 4.
    EXPECT_EQ(Corners(*mesh, 7), (std::vector<int>{5, 6, 7}));
    EXPECT_TRUE(CheckMeshInvariants(*mesh));
}

// Live ids 3, 4, 5 (0, 1, 2 freed): the remap is indexed by the mesh's own ids, as for any
// other source, and sized by its GetMaxVertexID. The copies take the freed ids first (most
// recently freed first: 2, 1, 0).
TEST(MeshCopyTest, AppendMeshOntoItselfWithGapsIndexesTheSourceIds)
{
    TriangleMesh mesh;
    AddVertices(mesh, 6);
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendTriangle(3, 4, 5);
    mesh.RemoveTriangle(0);
    ASSERT_EQ(mesh.GetVertexCount(), 3);

    std::vector<int> tooShort(3, -1);
    // Three vertices are live, but their ids reach 5, so the map needs six entries; a size based
    // on the vertex count is too small.
    EXPECT_FALSE(mesh.AppendMesh(mesh, tooShort));
    EXPECT_EQ(tooShort, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(mesh.GetVertexCount(), 6);

    // The call above has already appended its copy, so the second half needs a fresh mesh in the
    // same starting state.
    TriangleMesh again;
    AddVertices(again, 6);
    again.AppendTriangle(0, 1, 2);
    again.AppendTriangle(3, 4, 5);
    again.RemoveTriangle(0);
    std::vector<int> remap(8, -1);
    EXPECT_TRUE(again.AppendMesh(again, remap));
    // Entries of freed ids are left as they were.
    EXPECT_EQ(remap, (std::vector<int>{-1, -1, -1, 2, 1, 0}));
    // The copied triangle takes the freed triangle id 0.
    EXPECT_EQ(Corners(again, 0), (std::vector<int>{2, 1, 0}));
    for (int v : {3, 4, 5})
    {
        Vector3f original;
        Vector3f copied;
        again.GetPosition(v, original);
        // Each copy is found through the map, which shows that the entries belong to the right
        // sources even though the new ids run downwards.
        again.GetPosition(remap[std::size_t(v)], copied);
        EXPECT_EQ(original, copied) << "vertex " << v;
    }
    EXPECT_TRUE(CheckMeshInvariants(again));
}

namespace
{

/// Seconds per triangle to build a closed fan of n triangles and copy it, the best of a few
/// runs so that a busy machine's pauses do not count.
double FanSecondsPerTriangle(int n)
{
    // Far above any plausible time, so the first run always replaces it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run)
    {
        // A steady clock is not moved by changes to the system time, which could otherwise give
        // negative or inflated times.
        const auto start = std::chrono::steady_clock::now();
        TriangleMesh fan;
        fixtures::MakeFan(fan, n);
        TriangleMesh copy;
        copy.Copy(fan);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(copy.GetTriangleCount(), n);
        best = std::min(best, took.count() / n);
    }
    return best;
}

}  // namespace

// Attaching to a vertex of high degree and finding its edges cost the same at any degree: eight
// times the triangles take about eight times as long (quadratic work would take 64 times).
TEST(MeshScaleTest, FanAroundOneVertexBuildsAndCopiesInLinearTime)
{
    const double small = FanSecondsPerTriangle(5000);
    const double large = FanSecondsPerTriangle(40000);
    // These are times per triangle, so linear work gives a ratio near 1 and quadratic work one
    // near 8. The limit of 3 lies between them and leaves room for effects such as cache misses on
    // the larger mesh.
    EXPECT_LT(large / small, 3.0) << "per triangle: " << small * 1e9 << " ns at 5,000, "
                                  << large * 1e9 << " ns at 40,000";
}

// The fan's order of attachment and its edges stay as they were: the centre lists triangles
// and edges in attachment order, each spoke found from either end.
TEST(MeshScaleTest, FanKeepsAttachmentOrderAndFindsEveryEdge)
{
    TriangleMesh fan;
    fixtures::MakeFan(fan, 50);
    ASSERT_TRUE(CheckMeshInvariants(fan));
    NeighbourCursor cursor;
    cursor.vertex = 0;
    fan.BeginVertexTriangles(cursor);
    for (int t = 0; t < 50; ++t)
    {
        EXPECT_EQ(fan.NextVertexTriangle(cursor), t);
    }
    EXPECT_EQ(fan.NextVertexTriangle(cursor), InvalidID);
    for (int rim = 1; rim <= 50; ++rim)
    {
        const int spoke = fan.FindEdge(0, rim);
        ASSERT_NE(spoke, InvalidID) << rim;
        // Both directions must lead to the same edge id, although one lookup starts at a vertex
        // with 50 spokes and the other at one with three edges.
        EXPECT_EQ(fan.FindEdge(rim, 0), spoke);
        int ends[2];
        int tris[2];
        fan.GetEdge(spoke, ends, tris);
        EXPECT_EQ(ends[0], 0);
        EXPECT_EQ(ends[1], rim);
        // The last rim vertex joins up with the first, as the fan is closed.
        const int next = rim == 50 ? 1 : rim + 1;
        EXPECT_NE(fan.FindEdge(rim, next), InvalidID);
        if (rim + 2 <= 50 && !(rim == 1 && rim + 2 == 50))
        {
            // Rim vertices two apart share no triangle, so a lookup must not confuse them with
            // real neighbours.
            EXPECT_EQ(fan.FindEdge(rim, rim + 2), InvalidID);
        }
    }
}

// Assigning from an iterator that was moved from must give up the target's own handle and leave
// null, and the target must be usable again after a normal assignment.
TEST(MeshBaseTest, AssigningAMovedFromIteratorLeavesNoHandle)
{
    auto mesh = fixtures::Tetrahedron();
    VertexIterator a = mesh->BeginVertices();
    VertexIterator b = std::move(a);
    VertexIterator c = mesh->BeginVertices();
    c = a;  // a has no handle after the move
    EXPECT_EQ(c.handle, nullptr);
    c = b;
    EXPECT_EQ(*c, 0);
}

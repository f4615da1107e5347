#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "mesh/TriangleMesh.h"
#include "support/MeshFixtures.h"
#include "support/MeshInvariants.h"

namespace
{

std::pair<int, int> PairOf(int a, int b)
{
    return {std::min(a, b), std::max(a, b)};
}

/// Random edits on a small vertex set, so that shared, boundary and overfull edges all occur.
class RandomEditor
{
public:
    explicit RandomEditor(unsigned seed) : rng(seed) {}

    int Pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); }

    int LiveVertex(const TriangleMesh& mesh)
    {
        // Mostly live ids, sometimes a dead or out-of-range one, to exercise rejection.
        const int bound = mesh.GetMaxVertexID() + 2;
        return Pick(bound) - (Pick(10) == 0 ? 1 : 0);
    }

    int LiveTriangle(const TriangleMesh& mesh)
    {
        std::vector<int> live;
        for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end;
             ++it)
        {
            live.push_back(*it);
        }
        return live.empty() ? InvalidID : live[size_t(Pick(int(live.size())))];
    }

    /// Adds every pair that more than two live triangles use now to the overfull history.
    void NoteOverfull(const TriangleMesh& mesh)
    {
        std::map<std::pair<int, int>, int> users;
        for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end;
             ++it)
        {
            int c[3];
            mesh.GetTriangle(*it, c);
            for (int k = 0; k < 3; ++k)
            {
                const auto pair = PairOf(c[k], c[(k + 1) % 3]);
                if (++users[pair] > 2)
                {
                    overfull.insert(pair);
                }
            }
        }
    }

    /// Forgets pairs of vertices that were freed: a reused id starts a new history.
    void DropDeadPairs(const TriangleMesh& mesh)
    {
        for (auto it = overfull.begin(); it != overfull.end();)
        {
            if (!mesh.IsLiveVertex(it->first) || !mesh.IsLiveVertex(it->second))
            {
                it = overfull.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    void Step(TriangleMesh& mesh, TriangleMesh& spare)
    {
        const int op = Pick(100);
        if (op < 20 || mesh.GetVertexCount() < 3)
        {
            mesh.AppendVertex(Wm4::Vector3f(float(Pick(10)), float(Pick(10)), 0.0f), nullptr);
        }
        else if (op < 55)
        {
            const int before = mesh.GetTriangleCount();
            const int t = mesh.AppendTriangle(LiveVertex(mesh), LiveVertex(mesh), LiveVertex(mesh));
            if (t == InvalidID)
            {
                EXPECT_EQ(mesh.GetTriangleCount(), before);
            }
        }
        else if (op < 70)
        {
            const int t = LiveTriangle(mesh);
            if (t != InvalidID)
            {
                mesh.RemoveTriangle(t);
            }
        }
        else if (op < 82)
        {
            const int t = Pick(4) == 0 ? Pick(mesh.GetMaxTriangleID() + 2) - 1 : LiveTriangle(mesh);
            mesh.SetTriangle(t, LiveVertex(mesh), LiveVertex(mesh), LiveVertex(mesh));
        }
        else if (op < 88)
        {
            mesh.RemoveDanglingTriangles();
            for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end;
                 ++it)
            {
                EXPECT_NE(mesh.GetVertexTriangleCount(*it), 1);
            }
        }
        else if (op < 94)
        {
            // Round trip through a copy; the overfull history is lost with the renumbering, so
            // only copies of meshes without such pairs are compared edge by edge.
            spare.Copy(mesh);
            EXPECT_TRUE(CheckMeshInvariants(spare));
            EXPECT_EQ(spare.GetVertexCount(), mesh.GetVertexCount());
            EXPECT_EQ(spare.GetTriangleCount(), mesh.GetTriangleCount());
            if (overfull.empty())
            {
                EXPECT_EQ(spare.GetEdgeCount(), mesh.GetEdgeCount());
            }
            mesh.Copy(spare);
            overfull.clear();  // the copy rebuilt every edge
        }
        else
        {
            spare.Copy(mesh);
            std::vector<int> remap(size_t(spare.GetMaxVertexID()), -7);
            const int before = mesh.GetTriangleCount();
            EXPECT_TRUE(mesh.AppendMesh(spare, remap));
            EXPECT_EQ(mesh.GetTriangleCount(), 2 * before);
        }
        // Every edit adds at most one triangle per pair at a time, so the state after the
        // step shows each pair's highest use during it.
        NoteOverfull(mesh);
        DropDeadPairs(mesh);
    }

    VertexPairSet overfull;

private:
    std::mt19937 rng;
};

}  // namespace

TEST(MeshPropertyTest, RandomEditsKeepEveryInvariant)
{
    for (unsigned seed = 1; seed <= 30; ++seed)
    {
        SCOPED_TRACE(seed);
        TriangleMesh mesh;
        TriangleMesh spare;
        RandomEditor editor(seed);
        for (int step = 0; step < 150; ++step)
        {
            editor.Step(mesh, spare);
            ASSERT_TRUE(CheckMeshInvariants(mesh, &editor.overfull)) << "after step " << step;
            if (mesh.GetTriangleCount() > 60)
            {
                mesh.Clear(step % 2 == 0);
                editor.overfull.clear();
                ASSERT_TRUE(CheckMeshInvariants(mesh));
            }
        }
    }
}

TEST(MeshPropertyTest, FixturesSatisfyTheInvariants)
{
    EXPECT_TRUE(CheckMeshInvariants(*fixtures::Tetrahedron()));
    EXPECT_TRUE(CheckMeshInvariants(*fixtures::Fan(6)));
    EXPECT_TRUE(CheckMeshInvariants(*fixtures::Fan(4, false)));
    EXPECT_TRUE(CheckMeshInvariants(*fixtures::Strip(7)));
    EXPECT_TRUE(CheckMeshInvariants(*fixtures::Grid(3, 2)));
    EXPECT_EQ(fixtures::Tetrahedron()->GetEdgeCount(), 6);
    EXPECT_EQ(fixtures::Grid(3, 2)->GetTriangleCount(), 12);
    EXPECT_EQ(fixtures::Strip(7)->GetVertexCount(), 9);
}

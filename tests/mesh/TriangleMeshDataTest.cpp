/*
 * Loads real meshes from OBJ files and compares the mesh's counts, boundaries and edge lengths
 * with known figures. A small reader fills the mesh through AppendVertex and AppendTriangle, and a
 * measuring helper then counts boundary vertices by two separate routes so that they can be held
 * against each other. One test checks the meshes as loaded; the other strips dangling triangles
 * first and then copies, so it also covers dense renumbering after many removals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/TriangleMesh.h"
#include "support/MeshInvariants.h"

namespace
{

/// Reads the subset the shared meshes are written in (v, vn in the same order, f a//a b//b
/// c//c), independently of the mesh's own reader, so these checks do not rest on it.
bool ReadSharedMesh(const std::string& name, TriangleMesh& mesh)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/meshes/" + name);
    if (!in)
    {
        return false;
    }
    std::vector<Wm4::Vector3f> positions, normals;
    std::vector<int> corners;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "v" || command == "vn")
        {
            Wm4::Vector3f p;
            words >> p.x >> p.y >> p.z;
            (command == "v" ? positions : normals).push_back(p);
        }
        else if (command == "f")
        {
            std::string corner;
            for (int k = 0; k < 3 && (words >> corner); ++k)
            {
                // std::stoi stops at the first slash, so "12//12" gives 12, stored as the
                // zero-based id 11.
                corners.push_back(std::stoi(corner) - 1);
            }
        }
    }
    // Ids must restart at 0 here, because the corners read above are positions in the file and are
    // used directly as vertex ids.
    mesh.Clear(false);
    for (size_t v = 0; v < positions.size(); ++v)
    {
        mesh.AppendVertex(positions[v], v < normals.size() ? &normals[v] : nullptr);
    }
    for (size_t f = 0; f + 2 < corners.size(); f += 3)
    {
        mesh.AppendTriangle(corners[f], corners[f + 1], corners[f + 2]);
    }
    return true;
}

struct Topology
{
    int boundaryEdges = 0;
    int boundaryVertices = 0;
    int verticesOnBoundaryEdges = 0;
};

Topology Measure(const TriangleMesh& mesh)
{
    Topology topology;
    std::set<int> ends;
    const SlotVector<EdgeRecord>& edges = mesh.EdgeRecords();
    // Walks the whole slot range, freed slots included; IsBoundaryEdge answers false for a freed
    // edge, so its old ends are not read.
    for (int e = 0; e < edges.GetSize(); ++e)
    {
        if (mesh.IsBoundaryEdge(e))
        {
            ++topology.boundaryEdges;
            ends.insert(edges[e].vertex0);
            ends.insert(edges[e].vertex1);
        }
    }
    topology.verticesOnBoundaryEdges = int(ends.size());
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        topology.boundaryVertices += mesh.IsBoundaryVertex(*it) ? 1 : 0;
    }
    return topology;
}

}  // namespace

TEST(TriangleMeshDataTest, SharedMeshesHaveTheirKnownTopology)
{
    // Counts from the meshes' published statistics; none has a non-manifold vertex, so a vertex
    // is a boundary vertex exactly when a boundary edge ends at it.
    struct Case
    {
        const char* file;
        int vertices, triangles, edges, boundaryEdges;
    };
    // The rows agree with a count of triangle sides: three per triangle equals two per edge less
    // one per boundary edge. For the lion head, 3 * 16674 = 50022 = 2 * 25029 - 36.
    const Case cases[] = {
        {"cow.obj", 2904, 5804, 8706, 0},
        {"lion-head.obj", 8356, 16674, 25029, 36},
        {"elephant-with-holes.obj", 2798, 4463, 7371, 1353},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        TriangleMesh mesh;
        ASSERT_TRUE(ReadSharedMesh(c.file, mesh));
        EXPECT_EQ(mesh.GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh.GetTriangleCount(), c.triangles);
        EXPECT_EQ(mesh.GetEdgeCount(), c.edges);
        const Topology topology = Measure(mesh);
        EXPECT_EQ(topology.boundaryEdges, c.boundaryEdges);
        EXPECT_EQ(topology.boundaryVertices, topology.verticesOnBoundaryEdges);
        EXPECT_TRUE(CheckMeshInvariants(mesh));
    }
}

TEST(TriangleMeshDataTest, StrippingTheElephantWithHolesThenCopying)
{
    TriangleMesh loaded;
    ASSERT_TRUE(ReadSharedMesh("elephant-with-holes.obj", loaded));
    loaded.RemoveDanglingTriangles();
    // 198 triangles go, and with them 198 vertices and 396 edges, as when each removal takes one
    // corner and its two sides.
    EXPECT_EQ(loaded.GetTriangleCount(), 4265);
    EXPECT_EQ(loaded.GetVertexCount(), 2600);
    EXPECT_EQ(loaded.GetEdgeCount(), 6975);
    EXPECT_TRUE(CheckMeshInvariants(loaded));

    TriangleMesh scene;
    scene.Copy(loaded);
    EXPECT_EQ(scene.GetMaxVertexID(), 2600);
    EXPECT_EQ(scene.GetMaxTriangleID(), 4265);
    EXPECT_EQ(Measure(scene).boundaryEdges, 1155);
    EXPECT_TRUE(CheckMeshInvariants(scene));

    float lo, hi, mean;
    scene.GetEdgeLengthStats(lo, hi, mean);
    // The published figures carry four significant digits.
    EXPECT_NEAR(lo, 0.01093f, 5e-6f);
    EXPECT_NEAR(mean, 0.04459f, 5e-6f);
    // The tolerance is half a unit in the last digit given, hence ten times wider for 0.1477 than
    // for the two figures above.
    EXPECT_NEAR(hi, 0.1477f, 5e-5f);
}

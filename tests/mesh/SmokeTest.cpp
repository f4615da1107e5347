/*
 * Builds one triangle from three appended vertices and checks that ids are handed out from 0
 * upwards, that three edges appear, and that iteration meets every vertex.
 */
#include <gtest/gtest.h>

#include "mesh/TriangleMesh.h"

TEST(TriangleMeshTest, SmokeBuildsATriangle)
{
    TriangleMesh mesh;
    const int a = mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), nullptr);
    const int b = mesh.AppendVertex(Wm4::Vector3f(1, 0, 0), nullptr);
    const int c = mesh.AppendVertex(Wm4::Vector3f(0, 1, 0), nullptr);
    EXPECT_EQ(mesh.AppendTriangle(a, b, c), 0);
    EXPECT_EQ(mesh.GetEdgeCount(), 3);
    int n = 0;
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        EXPECT_EQ(*it, n++);
    }
    EXPECT_EQ(n, 3);
}

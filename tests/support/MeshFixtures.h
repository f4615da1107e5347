#pragma once

#include <cmath>
#include <memory>

#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"

/// Small meshes for tests. Each Make* function clears the mesh first and fills it; each
/// unique_ptr form returns a new mesh built the same way (a mesh cannot be copied). Vertex and
/// triangle ids are dense and follow the order given in the comments.
namespace fixtures
{

///        3
///       /|\      Closed tetrahedron, outward winding: vertices 0 (0,0,0), 1 (1,0,0),
///      / | \     2 (0,1,0), 3 (0,0,1); triangles 0 (0,2,1), 1 (0,1,3), 2 (0,3,2),
///     0--|--1    3 (1,2,3). Normals point away from the centroid.
///      \ | /
///        2
inline void MakeTetrahedron(TriangleMesh& mesh)
{
    mesh.Clear(false);
    const Wm4::Vector3f p[4] = {Wm4::Vector3f(0, 0, 0), Wm4::Vector3f(1, 0, 0),
                                Wm4::Vector3f(0, 1, 0), Wm4::Vector3f(0, 0, 1)};
    const Wm4::Vector3f centroid(0.25f, 0.25f, 0.25f);
    for (const Wm4::Vector3f& q : p)
    {
        Wm4::Vector3f n = q - centroid;
        n = n / n.Length();
        mesh.AppendVertex(q, &n);
    }
    mesh.AppendTriangle(0, 2, 1);
    mesh.AppendTriangle(0, 1, 3);
    mesh.AppendTriangle(0, 3, 2);
    mesh.AppendTriangle(1, 2, 3);
}

/// A fan of n triangles (n >= 3 when closed) around vertex 0 at the origin, in the plane z = 0
/// with normals UNIT_Z. Rim vertices 1 .. n lie on the unit circle, counter-clockwise from
/// (1, 0, 0). Triangle i (0-based) is (0, i + 1, i + 2); when closed, the last one is (0, n, 1).
/// An open fan has n + 2 vertices on a half circle, its last triangle (0, n, n + 1).
inline void MakeFan(TriangleMesh& mesh, int n, bool closed = true)
{
    mesh.Clear(false);
    mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), &Wm4::Vector3f::UNIT_Z);
    const int rim = closed ? n : n + 1;
    const double step = (closed ? 2.0 : 1.0) * 3.14159265358979323846 / double(n);
    for (int i = 0; i < rim; ++i)
    {
        const double angle = step * i;
        mesh.AppendVertex(Wm4::Vector3f(float(std::cos(angle)), float(std::sin(angle)), 0.0f),
                          &Wm4::Vector3f::UNIT_Z);
    }
    for (int i = 0; i < n; ++i)
    {
        const int next = (closed && i == n - 1) ? 1 : i + 2;
        mesh.AppendTriangle(0, i + 1, next);
    }
}

/// A strip of n triangles along x in the plane z = 0 (normals UNIT_Z): vertex 2k at (k, 0, 0),
/// vertex 2k + 1 at (k, 1, 0); triangle i is (i, i + 2, i + 1) for even i and (i, i + 1, i + 2)
/// for odd i, so all wind counter-clockwise seen from +z. Vertices 0 and n + 1 (the two ends)
/// have exactly one triangle each.
inline void MakeStrip(TriangleMesh& mesh, int n)
{
    mesh.Clear(false);
    for (int v = 0; v < n + 2; ++v)
    {
        mesh.AppendVertex(Wm4::Vector3f(float(v / 2), float(v % 2), 0.0f), &Wm4::Vector3f::UNIT_Z);
    }
    for (int i = 0; i < n; ++i)
    {
        if (i % 2 == 0)
        {
            mesh.AppendTriangle(i, i + 2, i + 1);
        }
        else
        {
            mesh.AppendTriangle(i, i + 1, i + 2);
        }
    }
}

/// A flat grid of nx by ny squares of side spacing in the plane z = 0 (normals UNIT_Z), each
/// square split along its diagonal into two counter-clockwise triangles. Vertex (i, j) at
/// (i * spacing, j * spacing, 0) has id j * (nx + 1) + i; square (i, j) gives triangles
/// 2 (j nx + i) = (a, b, d) and 2 (j nx + i) + 1 = (a, d, c) with a = (i, j), b = (i + 1, j),
/// c = (i, j + 1), d = (i + 1, j + 1).
inline void MakeGrid(TriangleMesh& mesh, int nx, int ny, float spacing = 1.0f)
{
    mesh.Clear(false);
    for (int j = 0; j <= ny; ++j)
    {
        for (int i = 0; i <= nx; ++i)
        {
            mesh.AppendVertex(Wm4::Vector3f(i * spacing, j * spacing, 0.0f),
                              &Wm4::Vector3f::UNIT_Z);
        }
    }
    for (int j = 0; j < ny; ++j)
    {
        for (int i = 0; i < nx; ++i)
        {
            const int a = j * (nx + 1) + i;
            const int b = a + 1;
            const int c = a + nx + 1;
            const int d = c + 1;
            mesh.AppendTriangle(a, b, d);
            mesh.AppendTriangle(a, d, c);
        }
    }
}

inline std::unique_ptr<TriangleMesh> Tetrahedron()
{
    auto mesh = std::make_unique<TriangleMesh>();
    MakeTetrahedron(*mesh);
    return mesh;
}

inline std::unique_ptr<TriangleMesh> Fan(int n, bool closed = true)
{
    auto mesh = std::make_unique<TriangleMesh>();
    MakeFan(*mesh, n, closed);
    return mesh;
}

inline std::unique_ptr<TriangleMesh> Strip(int n)
{
    auto mesh = std::make_unique<TriangleMesh>();
    MakeStrip(*mesh, n);
    return mesh;
}

inline std::unique_ptr<TriangleMesh> Grid(int nx, int ny, float spacing = 1.0f)
{
    auto mesh = std::make_unique<TriangleMesh>();
    MakeGrid(*mesh, nx, ny, spacing);
    return mesh;
}

}  // namespace fixtures

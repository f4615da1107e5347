#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"

namespace paramtest
{

/// Reads an OBJ file with the mesh's own reader; false when it cannot be opened.
inline bool LoadObj(const std::string& path, TriangleMesh& mesh)
{
    std::string error;
    return mesh.ReadOBJ(path, error);
}

inline std::string MeshPath(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/meshes/" + name;
}

/// A flat (n+1) x (n+1) grid of vertices spaced h apart in the plane z = 0, normals +z,
/// two triangles per square; vertex (i, j) has id j * (n + 1) + i and lies at (i h, j h, 0).
inline void FlatGrid(TriangleMesh& mesh, int n, float h)
{
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    for (int j = 0; j <= n; ++j)
    {
        for (int i = 0; i <= n; ++i)
        {
            mesh.AppendVertex(Wm4::Vector3f(float(i) * h, float(j) * h, 0.0f), &up);
        }
    }
    for (int j = 0; j < n; ++j)
    {
        for (int i = 0; i < n; ++i)
        {
            const int a = j * (n + 1) + i;
            mesh.AppendTriangle(a, a + 1, a + n + 2);
            mesh.AppendTriangle(a, a + n + 2, a + n + 1);
        }
    }
}

/// Joins one vertex 10^5 away along x from the first triangle's first corner to two of the
/// triangle's sides, as a stray point of a raw scan can be: the longest edge becomes 10^5, so
/// every record lies within the neighbour radius of every other.
inline void AddOutlier(TriangleMesh& mesh)
{
    int v[3];
    mesh.GetTriangle(*mesh.BeginTriangles(), v);
    Wm4::Vector3f p, n;
    mesh.GetVertex(v[0], p, &n);
    const int outlier = mesh.AppendVertex(p + Wm4::Vector3f(1e5f, 0.0f, 0.0f), &n);
    mesh.AppendTriangle(outlier, v[0], v[1]);
    mesh.AppendTriangle(outlier, v[1], v[2]);
}

}  // namespace paramtest

namespace paramtest
{

/// A unit sphere: an icosahedron whose triangles are split into four `rounds` times, every new
/// vertex pushed onto the sphere; normals are the positions.
inline void UnitSphere(TriangleMesh& mesh, int rounds)
{
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Wm4::Vector3f> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                         {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                         {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<int> faces = {0, 11, 5,  0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11,
                              4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3,  9,  4, 3,  4,  2, 3, 2, 6, 3,
                              6, 8,  3,  8, 9,  4, 9, 5, 2, 4, 11, 6,  2, 10, 8,  6, 7, 9, 8, 1};
    for (Wm4::Vector3f& p : points)
    {
        p = p / p.Length();
    }
    for (int r = 0; r < rounds; ++r)
    {
        std::map<std::pair<int, int>, int> middle;
        auto split = [&](int a, int b)
        {
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto found = middle.find(key);
            if (found != middle.end())
            {
                return found->second;
            }
            Wm4::Vector3f m = (points[std::size_t(a)] + points[std::size_t(b)]) * 0.5f;
            points.push_back(m / m.Length());
            middle[key] = int(points.size()) - 1;
            return int(points.size()) - 1;
        };
        std::vector<int> next;
        for (std::size_t f = 0; f < faces.size(); f += 3)
        {
            const int a = faces[f], b = faces[f + 1], c = faces[f + 2];
            const int ab = split(a, b), bc = split(b, c), ca = split(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces.swap(next);
    }
    for (const Wm4::Vector3f& p : points)
    {
        mesh.AppendVertex(p, &p);
    }
    for (std::size_t f = 0; f < faces.size(); f += 3)
    {
        mesh.AppendTriangle(faces[f], faces[f + 1], faces[f + 2]);
    }
}

}  // namespace paramtest

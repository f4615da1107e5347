#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"

namespace paramtest
{

/// Reads the v, vn and f (a//a, a/b/c or a) lines of an OBJ file into mesh; 1-based indices.
/// A small stand-in for the mesh's own reader so these tests depend only on the mesh model.
inline bool LoadObj(const std::string& path, TriangleMesh& mesh)
{
    std::ifstream in(path);
    if (!in)
    {
        return false;
    }
    std::vector<Wm4::Vector3f> positions;
    std::vector<Wm4::Vector3f> normals;
    std::vector<int> faces;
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
                faces.push_back(std::stoi(corner.substr(0, corner.find('/'))) - 1);
            }
        }
    }
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        const Wm4::Vector3f n = i < normals.size() ? normals[i] : Wm4::Vector3f::UNIT_Z;
        mesh.AppendVertex(positions[i], &n);
    }
    for (std::size_t f = 0; f + 2 < faces.size(); f += 3)
    {
        mesh.AppendTriangle(faces[f], faces[f + 1], faces[f + 2]);
    }
    return true;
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

}  // namespace paramtest

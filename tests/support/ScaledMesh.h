#pragma once

#include "kit/Vector3.h"
#include "mesh/MeshBase.h"
#include "mesh/TriangleMesh.h"

namespace testmesh
{

/// A copy of a mesh with dense ids (as a load gives) whose positions are multiplied by scale in
/// single precision; normals, ids and triangles are kept.
inline void ScaledCopy(const MeshBase& source, float scale, TriangleMesh& scaled)
{
    scaled.Clear(false);
    for (int v = 0; v < source.GetMaxVertexID(); ++v)
    {
        Wm4::Vector3f position, normal;
        source.GetVertex(v, position, &normal);
        scaled.AppendVertex(position * scale, &normal);
    }
    for (int t = 0; t < source.GetMaxTriangleID(); ++t)
    {
        int corners[3];
        source.GetTriangle(t, corners);
        scaled.AppendTriangle(corners[0], corners[1], corners[2]);
    }
}

}  // namespace testmesh

#pragma once

#include "kit/Vector3.h"
#include "mesh/MeshBase.h"

/// A binary tree of axis-aligned boxes over a mesh's triangles, built lazily: binding does no
/// work, the first query makes a root holding every triangle, and nodes split only where queries
/// descend. The bound mesh must not change until the next SetMesh.
class TriangleBoxTree
{
public:
    TriangleBoxTree();
    ~TriangleBoxTree();

    TriangleBoxTree(const TriangleBoxTree&) = delete;
    TriangleBoxTree& operator=(const TriangleBoxTree&) = delete;

    /// Drops the whole tree (keeping its memory) and binds the mesh; reads nothing from it.
    void SetMesh(const MeshBase& mesh);

    /// Nearest triangle hit by the ray (direction of unit length) and the hit point. False, with
    /// the outputs untouched, when nothing is hit or the mesh has fewer than two triangles.
    bool Pick(const Wm4::Vector3f& origin, const Wm4::Vector3f& direction, Wm4::Vector3f& hit,
              int& triangle);

    /// Nearest surface point to point and its triangle. False, with the outputs untouched, when
    /// the mesh has fewer than two triangles.
    bool FindNearest(const Wm4::Vector3f& point, Wm4::Vector3f& closest, int& triangle);
};

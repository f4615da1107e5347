#pragma once

#include "mesh/TriangleMesh.h"

/// Sends a mesh in OpenGL immediate mode: one glBegin/glEnd pair per call, live triangles in
/// ascending id. Sets no colour, material, lighting, texture or matrix state.
class MeshRenderer
{
public:
    explicit MeshRenderer(const TriangleMesh& source) : mesh(source) {}

    /// texMode 0: every triangle with normals. texMode 3: only triangles whose three corners have
    /// a value in UV set 0, with those values as texture coordinates. Restores the enable bits.
    void Draw() const;
    /// The triangles with three values in UV set 0, flat at their UV positions (z = 0).
    void DrawUVLayout() const;

    const TriangleMesh& mesh;
    int texMode = 0;
};

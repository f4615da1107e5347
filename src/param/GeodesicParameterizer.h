#pragma once

#include <vector>

#include "geometry/LocalFrame.h"
#include "kit/Vector3.h"
#include "mesh/MeshBase.h"
#include "mesh/TriangleMesh.h"

/// Geodesic polar coordinates around a surface point: a distance-ordered front over nearby
/// vertices (at most 15 neighbours each, closer than the longest edge), each vertex taking its
/// coordinates from its predecessor through the predecessor's tangent plane and frame.
class GeodesicParameterizer
{
public:
    GeodesicParameterizer();
    virtual ~GeodesicParameterizer();

    /// Binds the mesh (not owned; it must not change while bound) and makes one record per live
    /// vertex. The grid and neighbour lists are built by the next Compute.
    void Initialize(const TriangleMesh& mesh);

    /// Coordinates for every vertex reached from origin (the frame's origin) with frame's axes;
    /// the front does not advance from vertices farther than limit.
    void Compute(const Wm4::Vector3f& origin, float limit, const LocalFrame& frame);

    /// Clears the UV set and writes the coordinates of every vertex the last Compute reached.
    void WriteUVs(MeshBase& mesh, int set) const;
};

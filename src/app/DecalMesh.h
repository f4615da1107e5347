#pragma once

#include <string>

#include "geometry/LocalFrame.h"
#include "kit/Ray3.h"
#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"
#include "param/GeodesicParameterizer.h"
#include "spatial/TriangleBoxTree.h"
#include "view/GLTexture.h"

/// The scene: the loaded mesh, its triangle tree, the decal centre frame and radius, the
/// parameterisation generator and the decal texture. Edits only mark the parameterisation stale;
/// UpdateParameterization recomputes it at most once. Nothing but drawing and the texture's
/// release makes a GL call, so a scene can be built and loaded before any GL context exists.
/// LoadMesh or SetMesh comes before every other operation: only they create UV set 0.
class DecalMesh
{
public:
    /// Empty mesh, frame at the origin with identity axes, radius 0.3, the 512 x 512 checkerboard
    /// with a transparent border ring.
    DecalMesh();
    ~DecalMesh();

    DecalMesh(const DecalMesh&) = delete;
    DecalMesh& operator=(const DecalMesh&) = delete;

    /// radius * factor, at least 0.01; a factor of 0 or less, or one that would overflow the
    /// radius, is ignored (not even staleness).
    void ScaleRadius(float factor);
    void UpdateParameterization();
    /// Centre to the hit's origin, normal turned minimally onto the hit's axis 2.
    void MoveCenter(const LocalFrame& hit);
    /// Turns the frame about its own normal (right-handed, radians).
    void RotateFrame(float angle);
    /// Nearest hit of the ray and the interpolated normal there; outputs untouched on a miss.
    bool PickSurface(const Wm4::Ray3f& ray, Wm4::Vector3f& point, Wm4::Vector3f& normal);
    /// Moves frame to the hit with its normal turned onto the interpolated normal; unchanged on a
    /// miss.
    bool PickFrame(const Wm4::Ray3f& ray, LocalFrame& hitFrame);
    /// Rebinds tree and generator and moves the centre to the nearest surface point, if any.
    void SnapCenter();
    /// Copies positions, normals and triangles of source in and prepares everything on them.
    void SetMesh(const TriangleMesh& source);
    /// Reads an OBJ file; a file that cannot be opened is reported in the "Error!" box and leaves
    /// an empty mesh.
    /// Dangling triangles are stripped; when that leaves no triangle of a file that opened, the
    /// standard error stream says so. When the read stopped before the end of the file or kept
    /// no triangle, the "Error!" box then shows the lines the error stream got about it; the
    /// scene takes what was kept all the same.
    void LoadMesh(const std::string& path);
    /// Writes the mesh with UV set 0 as an OBJ file; a failed write is reported in the "Error!"
    /// box with the writer's error text. True when the whole file was written.
    bool ExportMesh(const std::string& path) const;

    /// The 3D view; needs the camera's matrices applied and the modelview matrix current.
    void DrawScene(bool wireframe);
    /// The 2D parameter domain with the decal square; needs the -1..1 orthographic projection.
    void DrawParameterView();

    const TriangleMesh& GetMesh() const { return mesh; }
    const LocalFrame& GetFrame() const { return frame; }
    float GetRadius() const { return radius; }
    float GetMaxEdgeLength() const { return maxEdgeLength; }
    bool IsUpToDate() const { return upToDate; }

private:
    /// Normalised barycentric blend of the corner normals of triangle at point; zero when they
    /// cancel.
    Wm4::Vector3f InterpolatedNormal(int triangle, const Wm4::Vector3f& point) const;

    TriangleMesh mesh;
    TriangleBoxTree tree;
    LocalFrame frame;
    float radius;
    float maxEdgeLength;
    GeodesicParameterizer parameterizer;
    bool upToDate;
    GLTexture texture;
};

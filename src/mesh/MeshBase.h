#pragma once

#include <memory>
#include <vector>

#include "kit/ColorRGBA.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"
#include "mesh/IndexVisitor.h"
#include "mesh/MeshIds.h"
#include "mesh/NeighbourCursor.h"
#include "mesh/PagedSparseArray.h"

class MeshBase;
class TriangleMesh;

/// Opaque position of a mesh walk, made and interpreted only by the mesh that created it.
using IteratorHandle = void*;

/// Owns a vertex walk handle of a mesh and releases it when destroyed. Copying clones the
/// handle; assignment moves this handle to the other's position.
class VertexIterator
{
public:
    VertexIterator(const MeshBase* owner, IteratorHandle position) : mesh(owner), handle(position)
    {
    }
    VertexIterator(const VertexIterator& other);
    VertexIterator(VertexIterator&& other) noexcept : mesh(other.mesh), handle(other.handle)
    {
        other.handle = nullptr;
    }
    VertexIterator& operator=(const VertexIterator& other);
    virtual ~VertexIterator();

    /// The vertex id at the position.
    int operator*() const;
    VertexIterator& operator++();
    bool operator==(const VertexIterator& other) const;
    bool operator!=(const VertexIterator& other) const { return !(*this == other); }

    const MeshBase* mesh;
    IteratorHandle handle;
};

/// Triangle twin of VertexIterator.
class TriangleIterator
{
public:
    TriangleIterator(const MeshBase* owner, IteratorHandle position) : mesh(owner), handle(position)
    {
    }
    TriangleIterator(const TriangleIterator& other);
    TriangleIterator(TriangleIterator&& other) noexcept : mesh(other.mesh), handle(other.handle)
    {
        other.handle = nullptr;
    }
    TriangleIterator& operator=(const TriangleIterator& other);
    virtual ~TriangleIterator();

    int operator*() const;
    TriangleIterator& operator++();
    bool operator==(const TriangleIterator& other) const;
    bool operator!=(const TriangleIterator& other) const { return !(*this == other); }

    const MeshBase* mesh;
    IteratorHandle handle;
};

/// The triangle-mesh interface. Element operations do not check ids: every id passed must name a
/// live element and every set index an existing set, except where an operation says otherwise
/// (AppendTriangle, SetTriangle, HasUVSet, HasScalarSet, IsBoundaryEdge, IsBoundaryVertexPair).
/// Optional outputs are pointers; null means not wanted.
class MeshBase
{
public:
    MeshBase() = default;
    MeshBase(const MeshBase&) = delete;
    MeshBase& operator=(const MeshBase&) = delete;

    virtual void GetVertex(int vertex, Wm4::Vector3f& position, Wm4::Vector3f* normal) const = 0;
    virtual void GetNormal(int vertex, Wm4::Vector3f& normal) const = 0;
    virtual int GetVertexCount() const = 0;
    /// Number of vertex slots, live and free; every vertex id is below it.
    virtual int GetMaxVertexID() const = 0;
    /// Corner positions, and the corners' vertex normals when normals (three entries) is given.
    virtual void GetTrianglePositions(int triangle, Wm4::Vector3f (&positions)[3],
                                      Wm4::Vector3f* normals) const = 0;
    virtual void GetTriangle(int triangle, int (&vertices)[3]) const = 0;
    virtual int GetTriangleCount() const = 0;
    virtual int GetMaxTriangleID() const = 0;
    /// Adds a vertex; a null normal stores UNIT_Z. Normals are stored as given.
    virtual int AppendVertex(const Wm4::Vector3f& position, const Wm4::Vector3f* normal) = 0;
    /// Adds a triangle and its edges; InvalidID (and no change) unless a, b, c are three distinct
    /// live vertices.
    virtual int AppendTriangle(int a, int b, int c) = 0;
    /// Replaces the corners of a live triangle; false (no change) for a triangle that is not
    /// live, corners that are not three distinct live vertices, or a triangle missing an edge.
    virtual bool SetTriangle(int triangle, int a, int b, int c) = 0;
    /// Removes every vertex, edge and triangle and empties the UV sets (scalar sets stay).
    virtual void Clear(bool freeMemory) = 0;
    virtual void BeginVertexTriangles(NeighbourCursor& cursor) const = 0;
    /// The next triangle of the cursor's vertex; InvalidID at the end and on every later call.
    virtual int NextVertexTriangle(NeighbourCursor& cursor) const = 0;
    /// True unless the fan of the vertex's first triangle closes around it.
    virtual bool IsBoundaryVertex(int vertex) const = 0;
    virtual int VisitVertexTriangles(int vertex, IndexVisitor& visitor) const = 0;
    /// False for every index that names no UV set, negative ones included.
    virtual bool HasUVSet(int set) const;
    virtual int AppendUVSet();
    /// Empties the set and sizes it for the live vertex count (its pages still grow on demand).
    virtual void InitializeUVSet(int set);
    virtual bool GetVertexUV(int vertex, int set, Wm4::Vector2f& uv) const;
    /// True only when all three corners have a value; stops at the first corner without one.
    virtual bool GetTriangleUV(int triangle, int set, Wm4::Vector2f (&uv)[3]) const;
    /// True when the vertex had no value before.
    virtual bool SetVertexUV(int vertex, int set, const Wm4::Vector2f& uv);
    virtual void ClearUVSet(int set);
    /// Removes the vertex's value from the set; true when it had one.
    bool RemoveVertexUV(int vertex, int set) { return uvSets[set]->Remove(vertex); }
    virtual IteratorHandle CloneVertexIterator(IteratorHandle handle) const = 0;
    virtual IteratorHandle CreateVertexIterator(bool atBegin) const = 0;
    virtual void AssignVertexIterator(IteratorHandle target, IteratorHandle source) const = 0;
    virtual void ReleaseVertexIterator(IteratorHandle handle) const = 0;
    virtual void AdvanceVertexIterator(IteratorHandle handle) const = 0;
    virtual bool VertexIteratorsEqual(IteratorHandle a, IteratorHandle b) const = 0;
    virtual int DerefVertexIterator(IteratorHandle handle) const = 0;
    virtual IteratorHandle CloneTriangleIterator(IteratorHandle handle) const = 0;
    virtual IteratorHandle CreateTriangleIterator(bool atBegin) const = 0;
    virtual void AssignTriangleIterator(IteratorHandle target, IteratorHandle source) const = 0;
    virtual void ReleaseTriangleIterator(IteratorHandle handle) const = 0;
    virtual void AdvanceTriangleIterator(IteratorHandle handle) const = 0;
    virtual bool TriangleIteratorsEqual(IteratorHandle a, IteratorHandle b) const = 0;
    virtual int DerefTriangleIterator(IteratorHandle handle) const = 0;
    virtual bool HasScalarSet(int set) const;
    virtual int AppendScalarSet();
    virtual void InitializeScalarSet(int set);
    virtual bool GetVertexScalar(int vertex, int set, float& value) const;
    virtual bool GetTriangleScalar(int triangle, int set, float (&values)[3]) const;
    virtual bool SetVertexScalar(int vertex, int set, float value);
    virtual void ClearScalarSet(int set);
    virtual int GetVertexTriangleCount(int vertex) const = 0;
    virtual void SetVertex(int vertex, const Wm4::Vector3f& position,
                           const Wm4::Vector3f* normal) = 0;
    virtual void SetNormal(int vertex, const Wm4::Vector3f& normal) = 0;
    virtual void GetPosition(int vertex, Wm4::Vector3f& position) const = 0;
    virtual int GetTriangleVertex(int triangle, int corner) const = 0;
    virtual void GetEdgePositions(int edge, Wm4::Vector3f (&positions)[2],
                                  Wm4::Vector3f* normals) const = 0;
    virtual void GetEdge(int edge, int (&vertices)[2], int (&triangles)[2]) const = 0;
    virtual int GetEdgeCount() const = 0;
    virtual int GetVertexEdgeCount(int vertex) const = 0;
    /// True when the edge is live and has fewer than two triangles; false for InvalidID.
    virtual bool IsBoundaryEdge(int edge) const = 0;
    /// IsBoundaryEdge of the edge joining a and b; false when none does (or a == b), also for an
    /// id that names no live vertex.
    virtual bool IsBoundaryVertexPair(int a, int b) const = 0;
    virtual void BeginVertexEdges(NeighbourCursor& cursor) const = 0;
    virtual int NextVertexEdge(NeighbourCursor& cursor) const = 0;
    virtual int VisitVertexEdges(int vertex, IndexVisitor& visitor) const = 0;
    /// Replaces the geometry with any mesh's, walked through its iterators; fills remap (source
    /// vertex id -> new id) when given. Colours and attribute sets are not copied.
    virtual void CopyFrom(const MeshBase& source, std::vector<int>* remap) = 0;
    /// Replaces the geometry with source's, renumbered densely from 0 in ascending source ids.
    virtual void Copy(const TriangleMesh& source) = 0;
    /// Overwrites positions and normals from a mesh with the same vertex ids; nothing happens
    /// when the vertex counts differ.
    virtual void CopyVertices(const TriangleMesh& source) = 0;
    /// Adds source's vertices and triangles; true when remap had room for source's
    /// GetMaxVertexID entries (it is then cut to that size and filled), else remap is untouched.
    virtual bool AppendMesh(const TriangleMesh& source, std::vector<int>& remap) = 0;
    virtual void GetVertexColor(int vertex, Wm4::ColorRGBA& colour) const = 0;
    virtual void SetVertexColor(int vertex, const Wm4::ColorRGBA& colour) = 0;

    VertexIterator BeginVertices() const
    {
        return VertexIterator(this, CreateVertexIterator(true));
    }
    VertexIterator EndVertices() const { return VertexIterator(this, CreateVertexIterator(false)); }
    TriangleIterator BeginTriangles() const
    {
        return TriangleIterator(this, CreateTriangleIterator(true));
    }
    TriangleIterator EndTriangles() const
    {
        return TriangleIterator(this, CreateTriangleIterator(false));
    }

    /// Read access to an existing set, for checks and bulk reads.
    const UVSet& UVSetAt(int set) const { return *uvSets[size_t(set)]; }
    /// Write access to an existing set, for a writer that keeps track of what it stored.
    UVSet& UVSetAt(int set) { return *uvSets[size_t(set)]; }
    const ScalarSet& ScalarSetAt(int set) const { return *scalarSets[size_t(set)]; }

protected:
    ~MeshBase() = default;

    /// Empties every UV set, in index order; the sets stay.
    void ClearAllUVSets();

    std::vector<std::unique_ptr<UVSet>> uvSets;
    std::vector<std::unique_ptr<ScalarSet>> scalarSets;
};

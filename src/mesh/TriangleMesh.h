#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/FreeListPool.h"
#include "mesh/MeshBase.h"
#include "mesh/SlotVector.h"

/// Per-vertex lists of triangle and edge ids (attachment order) and the vertex colour. Each list
/// keeps its last node (null when empty), so attaching costs the same at any degree.
struct VertexLinks
{
    IndexListNode* triangleList = nullptr;
    IndexListNode* edgeList = nullptr;
    IndexListNode* triangleTail = nullptr;
    IndexListNode* edgeTail = nullptr;
    Wm4::ColorRGBA colour;
};

/// ref = 1 + number of live triangles that use the vertex.
struct VertexRecord
{
    int ref;
    Wm4::Vector3f position;
    Wm4::Vector3f normal;
    VertexLinks* links;
};

/// vertex0 < vertex1; triangle1 is InvalidID when only one triangle is attached.
struct EdgeRecord
{
    int ref;
    int vertex0;
    int vertex1;
    int triangle0;
    int triangle1;
};

/// Corners in winding order.
struct TriangleRecord
{
    int ref;
    int corners[3];
};

/// The indexed triangle mesh: vertices, edges and triangles in slot vectors with stable ids, a
/// per-vertex record of incident triangles and edges, numbered UV and scalar sets.
class TriangleMesh final : public MeshBase
{
public:
    TriangleMesh() = default;
    ~TriangleMesh();

    void GetVertex(int vertex, Wm4::Vector3f& position, Wm4::Vector3f* normal) const override;
    void GetNormal(int vertex, Wm4::Vector3f& normal) const override;
    int GetVertexCount() const override { return vertices.GetCount(); }
    int GetMaxVertexID() const override { return vertices.GetSize(); }
    void GetTrianglePositions(int triangle, Wm4::Vector3f (&positions)[3],
                              Wm4::Vector3f* normals) const override;
    void GetTriangle(int triangle, int (&corners)[3]) const override;
    int GetTriangleCount() const override { return triangles.GetCount(); }
    int GetMaxTriangleID() const override { return triangles.GetSize(); }
    int AppendVertex(const Wm4::Vector3f& position, const Wm4::Vector3f* normal) override;
    int AppendTriangle(int a, int b, int c) override;
    bool SetTriangle(int triangle, int a, int b, int c) override;
    void Clear(bool freeMemory) override;
    void BeginVertexTriangles(NeighbourCursor& cursor) const override;
    int NextVertexTriangle(NeighbourCursor& cursor) const override;
    bool IsBoundaryVertex(int vertex) const override;
    int VisitVertexTriangles(int vertex, IndexVisitor& visitor) const override;
    IteratorHandle CloneVertexIterator(IteratorHandle handle) const override;
    IteratorHandle CreateVertexIterator(bool atBegin) const override;
    void AssignVertexIterator(IteratorHandle target, IteratorHandle source) const override;
    void ReleaseVertexIterator(IteratorHandle handle) const override;
    void AdvanceVertexIterator(IteratorHandle handle) const override;
    bool VertexIteratorsEqual(IteratorHandle a, IteratorHandle b) const override;
    int DerefVertexIterator(IteratorHandle handle) const override;
    IteratorHandle CloneTriangleIterator(IteratorHandle handle) const override;
    IteratorHandle CreateTriangleIterator(bool atBegin) const override;
    void AssignTriangleIterator(IteratorHandle target, IteratorHandle source) const override;
    void ReleaseTriangleIterator(IteratorHandle handle) const override;
    void AdvanceTriangleIterator(IteratorHandle handle) const override;
    bool TriangleIteratorsEqual(IteratorHandle a, IteratorHandle b) const override;
    int DerefTriangleIterator(IteratorHandle handle) const override;
    int GetVertexTriangleCount(int vertex) const override;
    void SetVertex(int vertex, const Wm4::Vector3f& position, const Wm4::Vector3f* normal) override;
    void SetNormal(int vertex, const Wm4::Vector3f& normal) override;
    void GetPosition(int vertex, Wm4::Vector3f& position) const override;
    int GetTriangleVertex(int triangle, int corner) const override;
    void GetEdgePositions(int edge, Wm4::Vector3f (&positions)[2],
                          Wm4::Vector3f* normals) const override;
    void GetEdge(int edge, int (&vertexIds)[2], int (&triangleIds)[2]) const override;
    int GetEdgeCount() const override { return edges.GetCount(); }
    int GetVertexEdgeCount(int vertex) const override;
    bool IsBoundaryEdge(int edge) const override;
    bool IsBoundaryVertexPair(int a, int b) const override;
    void BeginVertexEdges(NeighbourCursor& cursor) const override;
    int NextVertexEdge(NeighbourCursor& cursor) const override;
    int VisitVertexEdges(int vertex, IndexVisitor& visitor) const override;
    void CopyFrom(const MeshBase& source, std::vector<int>* remap) override;
    void Copy(const TriangleMesh& source) override;
    void CopyVertices(const TriangleMesh& source) override;
    bool AppendMesh(const TriangleMesh& source, std::vector<int>& remap) override;
    void GetVertexColor(int vertex, Wm4::ColorRGBA& colour) const override;
    void SetVertexColor(int vertex, const Wm4::ColorRGBA& colour) override;

    /// The edge joining a and b, or InvalidID (also for a == b and for an id that names no live
    /// vertex). Linear in the smaller of the two vertices' degrees.
    int FindEdge(int a, int b) const;
    /// Removes a live triangle with its edges left without triangles and its corners left
    /// without triangles (freed in corner order, so the last corner freed is reused first).
    void RemoveTriangle(int triangle);
    /// Repeatedly removes the only triangle of the smallest vertex id that has exactly one,
    /// until no vertex has exactly one. O((V + R) log V) for R removals.
    void RemoveDanglingTriangles();
    /// Side lengths over the live triangles (shared edges counted twice). Without triangles:
    /// minimum FLT_MAX, maximum 0, average 0.
    void GetEdgeLengthStats(float& minimum, float& maximum, float& average) const;

    /// Replaces the contents with an OBJ file's; false only when the file cannot be opened or is
    /// a folder (error then names the file, and the mesh is empty). faceCount, when given,
    /// receives the number of face lines whose three corners were read, the skipped ones
    /// included. A read that stops before the end of the file keeps what it read and writes one
    /// "Stopped reading PATH at line N: REASON" line to the standard error stream; stopMessage,
    /// when given, receives that line with its line end, or becomes empty.
    bool ReadOBJ(const std::string& path, std::string& error, int* faceCount = nullptr,
                 std::string* stopMessage = nullptr);
    /// As ReadOBJ, taking the file chunkSize bytes at a time (at least 1); what is read does not
    /// depend on it. Small chunks put numbers and words across refills of the read buffer.
    bool ReadOBJ(const std::string& path, std::string& error, std::size_t chunkSize,
                 int* faceCount = nullptr, std::string* stopMessage = nullptr);
    /// Writes the mesh as OBJ, every float as the shortest text that reads back to it (a
    /// non-finite one as inf, -inf or nan, which ReadOBJ stops at). False when the file cannot
    /// be opened, a write fails or the close fails: error then names the file and the reason
    /// (also written to the standard error stream). The mesh goes to a new file that replaces
    /// the old one only when complete, so a failure leaves a regular file at path as it was,
    /// except where it has to be written in place (see ReplacingFile). On success error is
    /// "no error".
    bool WriteOBJ(const std::string& path, std::string& error) const;

    /// Read access to the records, for invariant checks and fast walks.
    const SlotVector<VertexRecord>& VertexRecords() const { return vertices; }
    const SlotVector<EdgeRecord>& EdgeRecords() const { return edges; }
    const SlotVector<TriangleRecord>& TriangleRecords() const { return triangles; }
    bool IsLiveVertex(int vertex) const { return vertices.IsValid(vertex); }
    bool IsLiveTriangle(int triangle) const { return triangles.IsValid(triangle); }

private:
    using VertexCursor = SlotVector<VertexRecord>::ElementIterator;
    using TriangleCursor = SlotVector<TriangleRecord>::ElementIterator;

    void AddTriangleToEdge(int triangle, int a, int b);
    void RemoveTriangleFromEdge(int triangle, int a, int b);
    bool AreDistinctLiveVertices(int a, int b, int c) const;
    void AppendVertexRange(const TriangleMesh& source, std::vector<int>& remap);

    FreeListPool<IndexListNode> nodePool;
    FreeListPool<VertexLinks> linksPool;
    SlotVector<VertexRecord> vertices;
    SlotVector<EdgeRecord> edges;
    SlotVector<TriangleRecord> triangles;
};

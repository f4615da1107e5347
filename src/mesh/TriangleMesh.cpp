/*
 * Keeps an indexed triangle mesh whose vertices, edges and triangles refer to each other by slot
 * id. AppendTriangle, SetTriangle and RemoveTriangle are where the connections change: they update
 * the corners' reference counts and triangle lists, and leave the edge records to
 * AddTriangleToEdge and RemoveTriangleFromEdge, which look edges up through FindEdge. A vertex's
 * count is 1 for itself plus 1 for each triangle at it, and the removal code relies on that. The
 * lists hang from a links record per vertex, and the list nodes and links come from pools that
 * Clear resets together with the records. The copying methods rebuild a mesh through the same
 * append calls and translate ids through a map.
 */
#include "mesh/TriangleMesh.h"

#include <cfloat>
#include <cmath>
#include <set>

namespace
{

// A cursor's position is the address of the next list node kept as an integer, so it is good only
// while that node stays in its list. END_MARK must be tested before converting back.
IndexListNode* NodeAt(std::uint64_t position)
{
    return reinterpret_cast<IndexListNode*>(static_cast<std::uintptr_t>(position));
}

std::uint64_t PositionOf(const IndexListNode* node)
{
    return node == nullptr ? NeighbourCursor::END_MARK
                           : static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node));
}

int ListLength(const IndexListNode* node)
{
    int count = 0;
    for (; node != nullptr; node = node->next)
    {
        ++count;
    }
    return count;
}

}  // namespace

TriangleMesh::~TriangleMesh() = default;

// The id is used unchecked, here and in the other plain getters and setters, so it must name a
// live vertex.
void TriangleMesh::GetVertex(int vertex, Wm4::Vector3f& position, Wm4::Vector3f* normal) const
{
    const VertexRecord& record = vertices[vertex];
    position = record.position;
    if (normal != nullptr)
    {
        *normal = record.normal;
    }
}

void TriangleMesh::GetNormal(int vertex, Wm4::Vector3f& normal) const
{
    normal = vertices[vertex].normal;
}

void TriangleMesh::GetTrianglePositions(int triangle, Wm4::Vector3f (&positions)[3],
                                        Wm4::Vector3f* normals) const
{
    const TriangleRecord& record = triangles[triangle];
    for (int k = 0; k < 3; ++k)
    {
        const VertexRecord& corner = vertices[record.corners[k]];
        positions[k] = corner.position;
        if (normals != nullptr)
        {
            normals[k] = corner.normal;
        }
    }
}

void TriangleMesh::GetTriangle(int triangle, int (&corners)[3]) const
{
    const TriangleRecord& record = triangles[triangle];
    corners[0] = record.corners[0];
    corners[1] = record.corners[1];
    corners[2] = record.corners[2];
}

// Without a normal the vertex gets the unit Z vector. The new vertex has count 1, which means that
// no triangle uses it yet.
int TriangleMesh::AppendVertex(const Wm4::Vector3f& position, const Wm4::Vector3f* normal)
{
    VertexRecord record{1, position, normal != nullptr ? *normal : Wm4::Vector3f::UNIT_Z, nullptr};
    const int id = vertices.Append(record);
    VertexLinks& links = linksPool.Allocate();
    // Every field is set, so the vertex starts with empty lists whatever the pool hands out.
    links.triangleList = nullptr;
    links.edgeList = nullptr;
    links.triangleTail = nullptr;
    links.edgeTail = nullptr;
    links.colour = Wm4::ColorRGBA();
    // Attached after the append, because only then is the slot known; a reused slot gets its own
    // new links here as well.
    vertices[id].links = &links;
    return id;
}

bool TriangleMesh::AreDistinctLiveVertices(int a, int b, int c) const
{
    return a != b && b != c && a != c && vertices.IsValid(a) && vertices.IsValid(b) &&
           vertices.IsValid(c);
}

// Corners that repeat or are not live are refused before anything is stored. Appending (0, 1, 2)
// and then (2, 1, 3) to fresh vertices leaves vertices 1 and 2 with count 3, vertices 0 and 3 with
// count 2, and edge 1-2 with both triangles.
int TriangleMesh::AppendTriangle(int a, int b, int c)
{
    if (!AreDistinctLiveVertices(a, b, c))
    {
        return InvalidID;
    }
    TriangleRecord record{1, {a, b, c}};
    const int t = triangles.Append(record);
    for (int v : {a, b, c})
    {
        VertexRecord& corner = vertices[v];
        ++corner.ref;
        nodePool.AppendToList(corner.links->triangleList, corner.links->triangleTail, t);
    }
    AddTriangleToEdge(t, a, b);
    AddTriangleToEdge(t, b, c);
    AddTriangleToEdge(t, c, a);
    return t;
}

// The triangle keeps its id while its corners change. All tests come before the first change, so a
// false result leaves the mesh as it was. A vertex that loses its last triangle here stays live
// with count 1, unlike in RemoveTriangle.
bool TriangleMesh::SetTriangle(int triangle, int a, int b, int c)
{
    if (!triangles.IsValid(triangle) || !AreDistinctLiveVertices(a, b, c))
    {
        return false;
    }
    const int p = triangles[triangle].corners[0];
    const int q = triangles[triangle].corners[1];
    const int r = triangles[triangle].corners[2];
    if (FindEdge(p, q) == InvalidID || FindEdge(q, r) == InvalidID || FindEdge(r, p) == InvalidID)
    {
        return false;
    }
    // The old edges go before the new ones are added, so an edge common to both corner sets may be
    // freed and made again under another id. If a lone triangle (0, 1, 2) has edges 0, 1 and 2 and
    // becomes (0, 1, 3), the edges are freed in that order and edge 0-1 comes back as id 2, the
    // slot freed last.
    RemoveTriangleFromEdge(triangle, p, q);
    RemoveTriangleFromEdge(triangle, q, r);
    RemoveTriangleFromEdge(triangle, r, p);
    for (int v : {p, q, r})
    {
        VertexRecord& corner = vertices[v];
        nodePool.RemoveFromList(corner.links->triangleList, corner.links->triangleTail, triangle);
        // Cannot reach 0, since the vertex's own 1 remains; so no slot has to be freed here.
        --corner.ref;
    }
    TriangleRecord& record = triangles[triangle];
    record.corners[0] = a;
    record.corners[1] = b;
    record.corners[2] = c;
    for (int v : {a, b, c})
    {
        VertexRecord& corner = vertices[v];
        ++corner.ref;
        nodePool.AppendToList(corner.links->triangleList, corner.links->triangleTail, triangle);
    }
    AddTriangleToEdge(triangle, a, b);
    AddTriangleToEdge(triangle, b, c);
    AddTriangleToEdge(triangle, c, a);
    return true;
}

// Ids, iterators and neighbour cursors taken earlier mean nothing afterwards. The pools are reset
// along with the records because vertex records point at links, and the links at list nodes.
void TriangleMesh::Clear(bool freeMemory)
{
    ClearAllUVSets();
    vertices.Clear(freeMemory);
    edges.Clear(freeMemory);
    triangles.Clear(freeMemory);
    linksPool.Reset();
    nodePool.Reset();
}

int TriangleMesh::FindEdge(int a, int b) const
{
    // Both ends' lists are read, so both ends must be live: an id past the slots, a negative one
    // or a freed one has no edge.
    if (a == b || !vertices.IsValid(a) || !vertices.IsValid(b))
    {
        return InvalidID;
    }
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    // The edge is in both ends' lists: walking them in step finds it, or ends with the shorter
    // list, within twice the smaller degree. A fan's centre is thus never walked.
    const auto joins = [this, lo, hi](const IndexListNode* node)
    {
        // Edge records store the smaller vertex id first, so one comparison finds the edge
        // whichever way round the caller named its ends.
        const EdgeRecord& edge = edges[node->value];
        return edge.vertex0 == lo && edge.vertex1 == hi;
    };
    const IndexListNode* p = vertices[lo].links->edgeList;
    const IndexListNode* q = vertices[hi].links->edgeList;
    // A centre with 1000 edges and a rim vertex with 3 take at most 3 rounds, or 6 tests.
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next)
    {
        if (joins(p))
        {
            return p->value;
        }
        if (joins(q))
        {
            return q->value;
        }
    }
    return InvalidID;
}

// Called once for each side of a triangle, in any direction, since the ends are put in ascending
// order first.
void TriangleMesh::AddTriangleToEdge(int triangle, int a, int b)
{
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const int e = FindEdge(lo, hi);
    // An edge that exists already has its triangle0: a record is created with one, and
    // RemoveTriangleFromEdge moves a remaining triangle into that field. The new triangle
    // therefore goes into triangle1.
    if (e != InvalidID)
    {
        edges[e].triangle1 = triangle;
        return;
    }
    EdgeRecord record{1, lo, hi, triangle, InvalidID};
    const int id = edges.Append(record);
    VertexLinks& loLinks = *vertices[lo].links;
    VertexLinks& hiLinks = *vertices[hi].links;
    // The edge must enter both ends' lists, because FindEdge gives up as soon as the shorter one
    // ends.
    nodePool.AppendToList(loLinks.edgeList, loLinks.edgeTail, id);
    nodePool.AppendToList(hiLinks.edgeList, hiLinks.edgeTail, id);
}

// Both ends must still be live, or FindEdge finds nothing and the edge stays as it is.
void TriangleMesh::RemoveTriangleFromEdge(int triangle, int a, int b)
{
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const int e = FindEdge(lo, hi);
    if (e == InvalidID)
    {
        return;
    }
    EdgeRecord& edge = edges[e];
    // With no second triangle the edge loses its last one, so it is unlinked from both ends and
    // its slot is freed for reuse.
    if (edge.triangle1 == InvalidID)
    {
        edge.triangle0 = InvalidID;
        VertexLinks& loLinks = *vertices[lo].links;
        VertexLinks& hiLinks = *vertices[hi].links;
        nodePool.RemoveFromList(loLinks.edgeList, loLinks.edgeTail, e);
        nodePool.RemoveFromList(hiLinks.edgeList, hiLinks.edgeTail, e);
        edges.Free(e);
        return;
    }
    // The remaining triangle moves to the front: with triangles 4 and 7, removing 4 leaves 7 and
    // InvalidID, and removing 7 leaves 4 and InvalidID.
    if (edge.triangle0 == triangle)
    {
        edge.triangle0 = edge.triangle1;
    }
    edge.triangle1 = InvalidID;
}

// Also removes the corners that no other triangle uses, so vertex ids may disappear with a
// triangle. The id must name a live triangle.
void TriangleMesh::RemoveTriangle(int triangle)
{
    const int c0 = triangles[triangle].corners[0];
    const int c1 = triangles[triangle].corners[1];
    const int c2 = triangles[triangle].corners[2];
    for (int v : {c0, c1, c2})
    {
        VertexRecord& corner = vertices[v];
        nodePool.RemoveFromList(corner.links->triangleList, corner.links->triangleTail, triangle);
        --corner.ref;
    }
    RemoveTriangleFromEdge(triangle, c0, c1);
    RemoveTriangleFromEdge(triangle, c1, c2);
    RemoveTriangleFromEdge(triangle, c2, c0);
    // Vertices are freed after the edges: FindEdge refuses a freed end, so the edges would
    // otherwise stay behind. Count 1 means that no triangle is left at the vertex.
    for (int v : {c0, c1, c2})
    {
        if (vertices.IsValid(v) && vertices[v].ref == 1)
        {
            vertices.Free(v);
        }
    }
    triangles.Free(triangle);
}

// Repeats until no vertex has exactly one triangle, so a removal can expose the next one. With (0,
// 1, 2) and (1, 2, 3), removing the triangle of vertex 0 lowers vertices 1 and 2 from count 3 to
// 2, and the second triangle goes as well. Each round removes one triangle, so the loop ends.
void TriangleMesh::RemoveDanglingTriangles()
{
    // The vertices that have exactly one triangle, smallest id first: removing the triangle of
    // the smallest one each time gives the same removals, in the same order, as restarting an
    // ascending walk after every removal.
    std::set<int> single;
    for (VertexCursor it = vertices.Begin(), end = vertices.End(); it != end; it.Next())
    {
        // Count 2 is the vertex itself and one triangle.
        if (it.current->ref == 2)
        {
            single.insert(it.Id());
        }
    }
    while (!single.empty())
    {
        const int v = *single.begin();
        const int t = vertices[v].links->triangleList->value;
        // Copied, so the corners can still be looked up after the triangle's slot is freed.
        const TriangleRecord corners = triangles[t];
        RemoveTriangle(t);
        for (int c : corners.corners)
        {
            // A corner may have dropped to one triangle and enters the set, or have been freed and
            // leaves it. Vertex v itself had one triangle and is now freed, so it is always taken
            // out.
            if (vertices.IsValid(c) && vertices[c].ref == 2)
            {
                single.insert(c);
            }
            else
            {
                single.erase(c);
            }
        }
    }
}

// Lengths are taken per triangle side: an edge between two triangles counts twice and a boundary
// edge once. Two triangles with a common edge give six lengths for five edges. Without triangles
// the minimum stays FLT_MAX and the other two are 0.
void TriangleMesh::GetEdgeLengthStats(float& minimum, float& maximum, float& average) const
{
    minimum = FLT_MAX;
    maximum = 0.0f;
    double sum = 0.0;
    long long count = 0;
    for (TriangleCursor it = triangles.Begin(), end = triangles.End(); it != end; it.Next())
    {
        Wm4::Vector3f p[3];
        GetTrianglePositions(it.Id(), p, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            // NOTE: the length is formed in double and rounded once, as every distance is.
            const Wm4::Vector3f& q = p[(i + 1) % 3];
            const double dx = double(q.x) - p[i].x, dy = double(q.y) - p[i].y,
                         dz = double(q.z) - p[i].z;
            const float d = float(std::sqrt(dx * dx + dy * dy + dz * dz));
            if (d < minimum)
            {
                minimum = d;
            }
            if (d > maximum)
            {
                maximum = d;
            }
            // Summed in double, so that small lengths are not lost against a large total.
            sum += d;
        }
        count += 3;
    }
    average = count == 0 ? 0.0f : float(sum / double(count));
}

// cursor.vertex must be set by the caller; it is read here only, and the steps that follow use the
// position alone.
void TriangleMesh::BeginVertexTriangles(NeighbourCursor& cursor) const
{
    cursor.position = PositionOf(vertices[cursor.vertex].links->triangleList);
}

int TriangleMesh::NextVertexTriangle(NeighbourCursor& cursor) const
{
    if (cursor.position == NeighbourCursor::END_MARK)
    {
        return InvalidID;
    }
    const IndexListNode* node = NodeAt(cursor.position);
    // Moved on before the value is returned, so the cursor already stands on the following node
    // while the caller handles this one.
    cursor.position = PositionOf(node->next);
    return node->value;
}

void TriangleMesh::BeginVertexEdges(NeighbourCursor& cursor) const
{
    cursor.position = PositionOf(vertices[cursor.vertex].links->edgeList);
}

// Triangle and edge lists use the same nodes, and the position alone tells which list is walked.
// The Begin call therefore decides what the ids mean.
int TriangleMesh::NextVertexEdge(NeighbourCursor& cursor) const
{
    return NextVertexTriangle(cursor);
}

// The visitor gets Begin and End even when the vertex has no triangles, and its End value is the
// result. While Add runs, the cursor holds the address of the next node, so the visitor must not
// change this vertex's list.
int TriangleMesh::VisitVertexTriangles(int vertex, IndexVisitor& visitor) const
{
    NeighbourCursor cursor;
    cursor.vertex = vertex;
    BeginVertexTriangles(cursor);
    int id = NextVertexTriangle(cursor);
    visitor.Begin();
    while (id != InvalidID)
    {
        visitor.Add(id);
        id = NextVertexTriangle(cursor);
    }
    return visitor.End();
}

int TriangleMesh::VisitVertexEdges(int vertex, IndexVisitor& visitor) const
{
    NeighbourCursor cursor;
    cursor.vertex = vertex;
    BeginVertexEdges(cursor);
    int id = NextVertexEdge(cursor);
    visitor.Begin();
    while (id != InvalidID)
    {
        visitor.Add(id);
        id = NextVertexEdge(cursor);
    }
    return visitor.End();
}

// Walks around the vertex from triangle to triangle, starting at the head of its list, and gives
// false once the walk closes. A vertex without triangles counts as boundary. The search for each
// step scans the candidates again, so the cost can grow with the square of the vertex's triangle
// count.
bool TriangleMesh::IsBoundaryVertex(int vertex) const
{
    const IndexListNode* head = vertices[vertex].links->triangleList;
    if (head == nullptr)
    {
        return true;
    }
    std::vector<int> candidates;
    for (const IndexListNode* node = head->next; node != nullptr; node = node->next)
    {
        candidates.push_back(node->value);
    }
    std::vector<bool> used(candidates.size(), false);
    const int* c = triangles[head->value].corners;
    // start and stop are the head triangle's two corners other than vertex. For vertex 9 with (9,
    // 1, 2), (9, 2, 3) and (9, 3, 1), the walk starts at 1, crosses the third triangle to 3 and
    // the second to 2, which is stop: closed.
    const int start = vertex == c[1] ? c[0] : c[1];
    const int stop = vertex == c[0] ? c[2] : (vertex == c[1] ? c[2] : c[0]);
    int current = start;
    for (;;)
    {
        size_t found = candidates.size();
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            // Without this mark the walk would turn back through the triangle it has just crossed,
            // which contains current too.
            if (used[i])
            {
                continue;
            }
            const int* d = triangles[candidates[i]].corners;
            // Every candidate contains vertex, so one that also contains current lies across the
            // edge between the two.
            if (d[0] == current || d[1] == current || d[2] == current)
            {
                found = i;
                break;
            }
        }
        // Nothing continues the walk, so it has met an open side. A lone triangle ends here in the
        // first round.
        if (found == candidates.size())
        {
            return true;
        }
        used[found] = true;
        const int* d = triangles[candidates[found]].corners;
        int next;
        // next is the corner that is neither vertex nor current; the branches differ in where
        // vertex stands.
        if (d[0] == vertex)
        {
            next = d[1] != current ? d[1] : d[2];
        }
        else if (d[1] == vertex)
        {
            next = d[0] != current ? d[0] : d[2];
        }
        else
        {
            next = d[0] == current ? d[1] : d[0];
        }
        if (next == stop)
        {
            return false;
        }
        current = next;
    }
}

// An id that names no live edge gives false, so false alone does not prove that an inner edge
// exists.
bool TriangleMesh::IsBoundaryEdge(int edge) const
{
    if (!edges.IsValid(edge))
    {
        return false;
    }
    const EdgeRecord& record = edges[edge];
    return record.triangle0 == InvalidID || record.triangle1 == InvalidID;
}

// Vertices that no edge joins give false as well, because FindEdge then returns InvalidID.
bool TriangleMesh::IsBoundaryVertexPair(int a, int b) const
{
    return IsBoundaryEdge(FindEdge(a, b));
}

// The handle is a separate heap copy at the same position. The caller owns it and must give it
// back to ReleaseVertexIterator.
IteratorHandle TriangleMesh::CloneVertexIterator(IteratorHandle handle) const
{
    return new VertexCursor(*static_cast<VertexCursor*>(handle));
}

IteratorHandle TriangleMesh::CreateVertexIterator(bool atBegin) const
{
    return new VertexCursor(atBegin ? vertices.Begin() : vertices.End());
}

void TriangleMesh::AssignVertexIterator(IteratorHandle target, IteratorHandle source) const
{
    *static_cast<VertexCursor*>(target) = *static_cast<VertexCursor*>(source);
}

void TriangleMesh::ReleaseVertexIterator(IteratorHandle handle) const
{
    delete static_cast<VertexCursor*>(handle);
}

// Skips free slots, and at the end stays there. An append that makes the vertex storage grow
// invalidates the handle.
void TriangleMesh::AdvanceVertexIterator(IteratorHandle handle) const
{
    static_cast<VertexCursor*>(handle)->Next();
}

// Compares slot addresses only, so both handles must come from this mesh and from the vertex
// calls.
bool TriangleMesh::VertexIteratorsEqual(IteratorHandle a, IteratorHandle b) const
{
    return *static_cast<VertexCursor*>(a) == *static_cast<VertexCursor*>(b);
}

// At the end this gives the number of slots, which is no live id, so compare with an end handle
// first.
int TriangleMesh::DerefVertexIterator(IteratorHandle handle) const
{
    return static_cast<VertexCursor*>(handle)->Id();
}

// Triangle handles point to another cursor type than vertex handles. The casts check nothing, so
// the two kinds must never be mixed.
IteratorHandle TriangleMesh::CloneTriangleIterator(IteratorHandle handle) const
{
    return new TriangleCursor(*static_cast<TriangleCursor*>(handle));
}

IteratorHandle TriangleMesh::CreateTriangleIterator(bool atBegin) const
{
    return new TriangleCursor(atBegin ? triangles.Begin() : triangles.End());
}

void TriangleMesh::AssignTriangleIterator(IteratorHandle target, IteratorHandle source) const
{
    *static_cast<TriangleCursor*>(target) = *static_cast<TriangleCursor*>(source);
}

void TriangleMesh::ReleaseTriangleIterator(IteratorHandle handle) const
{
    delete static_cast<TriangleCursor*>(handle);
}

void TriangleMesh::AdvanceTriangleIterator(IteratorHandle handle) const
{
    static_cast<TriangleCursor*>(handle)->Next();
}

bool TriangleMesh::TriangleIteratorsEqual(IteratorHandle a, IteratorHandle b) const
{
    return *static_cast<TriangleCursor*>(a) == *static_cast<TriangleCursor*>(b);
}

int TriangleMesh::DerefTriangleIterator(IteratorHandle handle) const
{
    return static_cast<TriangleCursor*>(handle)->Id();
}

// Counts by walking the list, so it takes time in proportion to the result; avoid it as a loop
// condition.
int TriangleMesh::GetVertexTriangleCount(int vertex) const
{
    return ListLength(vertices[vertex].links->triangleList);
}

// A null normal keeps the present one, whereas AppendVertex falls back to unit Z. Connections are
// by id, so moving a vertex leaves edges and triangles as they are.
void TriangleMesh::SetVertex(int vertex, const Wm4::Vector3f& position, const Wm4::Vector3f* normal)
{
    VertexRecord& record = vertices[vertex];
    record.position = position;
    if (normal != nullptr)
    {
        record.normal = *normal;
    }
}

void TriangleMesh::SetNormal(int vertex, const Wm4::Vector3f& normal)
{
    vertices[vertex].normal = normal;
}

void TriangleMesh::GetPosition(int vertex, Wm4::Vector3f& position) const
{
    position = vertices[vertex].position;
}

int TriangleMesh::GetTriangleVertex(int triangle, int corner) const
{
    return triangles[triangle].corners[corner];
}

// The order follows the edge record, with the smaller vertex id first, not the direction of any
// triangle's side. normals, when given, needs room for two.
void TriangleMesh::GetEdgePositions(int edge, Wm4::Vector3f (&positions)[2],
                                    Wm4::Vector3f* normals) const
{
    const EdgeRecord& record = edges[edge];
    GetVertex(record.vertex0, positions[0], normals != nullptr ? &normals[0] : nullptr);
    GetVertex(record.vertex1, positions[1], normals != nullptr ? &normals[1] : nullptr);
}

// A boundary edge has InvalidID in triangleIds[1], since a single triangle is kept in the first
// field.
void TriangleMesh::GetEdge(int edge, int (&vertexIds)[2], int (&triangleIds)[2]) const
{
    const EdgeRecord& record = edges[edge];
    vertexIds[0] = record.vertex0;
    vertexIds[1] = record.vertex1;
    triangleIds[0] = record.triangle0;
    triangleIds[1] = record.triangle1;
}

int TriangleMesh::GetVertexEdgeCount(int vertex) const
{
    return ListLength(vertices[vertex].links->edgeList);
}

// remap needs an entry for every source slot, free ones included, and entries of free slots are
// left as they were. Live source vertices 0, 2 and 5 appended to an empty mesh become 0, 1 and 2,
// so triangle (0, 2, 5) becomes (0, 1, 2). The source must be another mesh, as appending may move
// the records being walked.
void TriangleMesh::AppendVertexRange(const TriangleMesh& source, std::vector<int>& remap)
{
    for (VertexCursor it = source.vertices.Begin(), end = source.vertices.End(); it != end;
         it.Next())
    {
        const VertexRecord& record = *it.current;
        remap[it.Id()] = AppendVertex(record.position, &record.normal);
    }
    // Runs after all vertices are in, because a triangle's corners are looked up in the finished
    // map.
    for (TriangleCursor it = source.triangles.Begin(), end = source.triangles.End(); it != end;
         it.Next())
    {
        const int* c = it.current->corners;
        AppendTriangle(remap[c[0]], remap[c[1]], remap[c[2]]);
    }
}

// Renumbers the vertices and triangles densely, so ids match the source's only where it has no
// free slots before them. This mesh is emptied before the source is read, so the two must differ.
void TriangleMesh::Copy(const TriangleMesh& source)
{
    std::vector<int> remap(source.GetMaxVertexID(), 0);
    Clear(true);
    // The destination starts empty and its final sizes are known: reserving them avoids the
    // spare capacity and the moves of repeated growth.
    vertices.Reserve(source.GetVertexCount());
    edges.Reserve(source.GetEdgeCount());
    triangles.Reserve(source.GetTriangleCount());
    AppendVertexRange(source, remap);
}

// Does the same for any mesh type through the base interface, keeping the storage already
// reserved. A caller's remap receives the new id at each live source id.
void TriangleMesh::CopyFrom(const MeshBase& source, std::vector<int>* remap)
{
    Clear(false);
    std::vector<int> internal;
    std::vector<int>& map = remap != nullptr ? *remap : internal;
    // The 0 fills added entries only; entries that were there before keep their values unless a
    // live vertex overwrites them.
    map.resize(source.GetMaxVertexID(), 0);
    for (VertexIterator it = source.BeginVertices(), end = source.EndVertices(); it != end;)
    {
        const int id = *it;
        ++it;
        Wm4::Vector3f position, normal;
        source.GetVertex(id, position, &normal);
        map[id] = AppendVertex(position, &normal);
    }
    for (TriangleIterator it = source.BeginTriangles(), end = source.EndTriangles(); it != end;)
    {
        const int id = *it;
        ++it;
        int c[3];
        source.GetTriangle(id, c);
        AppendTriangle(map[c[0]], map[c[1]], map[c[2]]);
    }
}

// Matches vertices by id and takes over position and normal alone. If the source has 0, 1 and 3
// and this mesh has 0, 1 and 2, then 0 and 1 are updated, 3 is skipped and 2 stays. Different
// counts change nothing.
void TriangleMesh::CopyVertices(const TriangleMesh& source)
{
    if (source.GetVertexCount() != GetVertexCount())
    {
        return;
    }
    for (VertexCursor it = source.vertices.Begin(), end = source.vertices.End(); it != end;
         it.Next())
    {
        // Equal counts do not make equal ids; an id this mesh lacks would write past its slots.
        if (vertices.IsValid(it.Id()))
        {
            SetVertex(it.Id(), it.current->position, &it.current->normal);
        }
    }
}

// The mesh is appended in every case; the result tells whether remap was large enough to receive
// the new ids. When it is false, remap is left untouched.
bool TriangleMesh::AppendMesh(const TriangleMesh& source, std::vector<int>& remap)
{
    // Read before anything is appended, since appending a mesh to itself raises its own slot
    // count.
    const size_t n = size_t(source.GetMaxVertexID());
    if (&source == this)
    {
        // Appending walks the source while this mesh grows; a snapshot keeps the walk valid.
        // The snapshot is numbered densely in ascending id order, so its k-th vertex is the k-th
        // live one here: the map is translated back to this mesh's ids.
        std::vector<int> live;
        live.reserve(size_t(GetVertexCount()));
        for (VertexCursor it = vertices.Begin(), end = vertices.End(); it != end; it.Next())
        {
            live.push_back(it.Id());
        }
        TriangleMesh snapshot;
        snapshot.Copy(*this);
        std::vector<int> dense(live.size(), 0);
        AppendVertexRange(snapshot, dense);
        if (remap.size() < n)
        {
            return false;
        }
        remap.resize(n);
        for (size_t k = 0; k < live.size(); ++k)
        {
            // With live ids 0, 2 and 5, vertex 2 is the snapshot's vertex 1, so remap[2] takes
            // dense[1].
            remap[size_t(live[k])] = dense[k];
        }
        return true;
    }
    if (remap.size() >= n)
    {
        // Cuts a longer map down to one entry per source slot.
        remap.resize(n);
        AppendVertexRange(source, remap);
        return true;
    }
    std::vector<int> internal(n, 0);
    AppendVertexRange(source, internal);
    return false;
}

// The colour is kept in the links record, not beside position and normal, and starts as a default
// ColorRGBA.
void TriangleMesh::GetVertexColor(int vertex, Wm4::ColorRGBA& colour) const
{
    colour = vertices[vertex].links->colour;
}

void TriangleMesh::SetVertexColor(int vertex, const Wm4::ColorRGBA& colour)
{
    vertices[vertex].links->colour = colour;
}

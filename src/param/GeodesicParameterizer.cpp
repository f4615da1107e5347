#include "param/GeodesicParameterizer.h"

#include <algorithm>
#include <cmath>

#include "geometry/BoundsBox.h"
#include "geometry/GeometryHelpers.h"

GeodesicParameterizer::GeodesicParameterizer()
    : mesh(nullptr),
      neighborsReady(false),
      neighborRadius(0.0f),
      gridBuilt(false),
      radiusKnown(false),
      fullResetPending(true),
      nearest{}
{
}

GeodesicParameterizer::~GeodesicParameterizer() = default;

void GeodesicParameterizer::Initialize(const TriangleMesh& boundMesh)
{
    mesh = &boundMesh;
    gridBuilt = false;
    ResetNeighborLists();
    ClearVertices();
    visited.clear();
    touched.clear();
    radiusKnown = false;
    fullResetPending = true;
    for (VertexIterator it = boundMesh.BeginVertices(), end = boundMesh.EndVertices(); it != end;
         ++it)
    {
        const int v = *it;
        ParamVertex& r = NewVertex();
        boundMesh.GetVertex(v, r.position, &r.normal);
        r.vertex = v;
        RegisterVertex(r);
        r.frame = LocalFrame(r.position, r.normal);
    }
}

void GeodesicParameterizer::RegisterVertex(ParamVertex& record)
{
    records.Allocate() = &record;
}

ParamVertex& GeodesicParameterizer::NewVertex()
{
    ParamVertex& record = recordPool.Allocate();
    record.Reset();
    return record;
}

void GeodesicParameterizer::ClearVertices()
{
    records.Clear();
    recordPool.Reset();
}

void GeodesicParameterizer::ResetNeighborLists()
{
    const unsigned int count = unsigned(records.GetCount());
    for (unsigned int i = 0; i < count; ++i)
    {
        records.ElementAt(i)->neighbors = nullptr;
    }
    if (seed)
    {
        seed->neighbors = nullptr;
    }
    linkPool.Reset();
    neighborsReady = false;
}

void GeodesicParameterizer::PrepareNeighbors()
{
    // The bound mesh does not change while the binding lasts, so its longest edge is read once.
    if (!radiusKnown)
    {
        float minimum, maximum, average;
        mesh->GetEdgeLengthStats(minimum, maximum, average);
        neighborRadius = maximum;
        radiusKnown = true;
    }
    BuildGrid(neighborRadius);
    if (!neighborsReady)
    {
        const unsigned int count = unsigned(records.GetCount());
        for (unsigned int i = 0; i < count; ++i)
        {
            GetNeighbors(*records.ElementAt(i));
        }
        neighborsReady = true;
    }
}

void GeodesicParameterizer::BuildGrid(float cellSize)
{
    if (gridBuilt)
    {
        return;
    }
    const unsigned int count = unsigned(records.GetCount());
    Wm4::Vector3f centre = Wm4::Vector3f::ZERO;
    if (count > 0)
    {
        BoundsBox box(records.ElementAt(0)->position);
        for (unsigned int i = 1; i < count; ++i)
        {
            box.Extend(records.ElementAt(i)->position);
        }
        for (int k = 0; k < 3; ++k)
        {
            box.min[k] -= cellSize;
            box.max[k] += cellSize;
        }
        centre = box.Center();
    }
    grid.Reset(centre, cellSize);
    for (unsigned int i = 0; i < count; ++i)
    {
        ParamVertex& r = *records.ElementAt(i);
        grid.Insert(r, r.position);
    }
    gridBuilt = true;
}

void GeodesicParameterizer::Search(const Wm4::Vector3f& point, float radius,
                                   const ParamVertex* excluded, bool writeDistances)
{
    searchBuffer.clear();
    if (radius == 0.0f)
    {
        return;
    }
    const float radiusSquared = radius * radius;
    const double limit = radiusSquared;
    const double px = point.x, py = point.y, pz = point.z;
    int count = 0;
    for (GridRangeIterator it(grid, point, radius); !it.AtEnd(); it.Advance())
    {
        ParamVertex& q = it.Current();
        if (&q == excluded)
        {
            continue;
        }
        const Wm4::Vector3f& position = it.CurrentPosition();
        const double dx = double(position.x) - px;
        const double dy = double(position.y) - py;
        const double dz = double(position.z) - pz;
        const double squared = dx * dx + dy * dy + dz * dz;
        if (!(squared < limit))
        {
            continue;
        }
        const float stored = float(squared);
        if (writeDistances)
        {
            q.distance = stored;
            touched.push_back(&q);
        }
        // Keep the 15 nearest: a stable sort by the stored value cut after 15, built as a
        // bounded insertion that places a candidate behind every equal one.
        if (count == MAX_NEIGHBORS && !(stored < nearest[MAX_NEIGHBORS - 1].squaredDistance))
        {
            continue;
        }
        int slot = count < MAX_NEIGHBORS ? count++ : MAX_NEIGHBORS - 1;
        while (slot > 0 && stored < nearest[slot - 1].squaredDistance)
        {
            nearest[slot] = nearest[slot - 1];
            --slot;
        }
        nearest[slot] = Candidate{stored, &q};
    }
    for (int i = 0; i < count; ++i)
    {
        searchBuffer.push_back(nearest[i].vertex);
    }
}

void GeodesicParameterizer::FindNearest(const Wm4::Vector3f& point,
                                        std::vector<ParamVertex*>& result, float radius,
                                        const ParamVertex& excluded)
{
    Search(point, radius, &excluded, true);
    if (&result != &searchBuffer)
    {
        result = searchBuffer;
    }
}

NeighborLink* GeodesicParameterizer::GetNeighbors(ParamVertex& record)
{
    if (record.neighbors != nullptr)
    {
        return record.neighbors;
    }
    // NOTE: the squared distances of a list search are scratch values that the next reset
    // overwrites: at the build a full reset follows, and later searches of a record find
    // nothing (an empty list stays empty while the binding lasts), so none are written.
    Search(record.position, neighborRadius, &record, false);
    for (ParamVertex* found : searchBuffer)
    {
        NeighborLink& node = linkPool.Allocate();
        node.vertex = found;
        node.next = record.neighbors;
        record.neighbors = &node;
    }
    return record.neighbors;
}

void GeodesicParameterizer::Compute(const Wm4::Vector3f& origin, float limit,
                                    const LocalFrame& frame)
{
    if (mesh == nullptr)
    {
        return;
    }
    PrepareNeighbors();
    CreateSeed(origin, frame.axis[2], frame);
    Propagate(limit);
}

ParamVertex& GeodesicParameterizer::CreateSeed(const Wm4::Vector3f& point,
                                               const Wm4::Vector3f& normal, const LocalFrame& frame)
{
    if (!seed)
    {
        seed = std::make_unique<ParamVertex>();
    }
    for (NeighborLink* node = seed->neighbors; node != nullptr;)
    {
        NeighborLink* next = node->next;
        linkPool.Free(*node);
        node = next;
    }
    seed->Reset();
    seed->position = point;
    seed->normal = normal;
    seed->state = VertexState::Frozen;
    Search(point, neighborRadius, seed.get(), true);
    for (ParamVertex* found : searchBuffer)
    {
        NeighborLink& node = linkPool.Allocate();
        node.vertex = found;
        node.next = seed->neighbors;
        seed->neighbors = &node;
    }
    const LocalFrame pointFrame(point, normal);
    LocalFrame turned = frame;
    turned.AlignNormalTo(pointFrame);
    turned.origin = pointFrame.origin;
    seed->frame = turned;
    return *seed;
}

void GeodesicParameterizer::ResetRecord(ParamVertex& record) const
{
    record.distance = UNREACHED;
    record.state = VertexState::Unvisited;
    record.parent = nullptr;
    record.uv = Wm4::Vector2f::ZERO;
}

void GeodesicParameterizer::ResetAll()
{
    const unsigned int count = unsigned(records.GetCount());
    for (unsigned int i = 0; i < count; ++i)
    {
        ResetRecord(*records.ElementAt(i));
    }
    touched.clear();
    fullResetPending = false;
}

void GeodesicParameterizer::ResetTouched()
{
    if (fullResetPending)
    {
        ResetAll();
        return;
    }
    // Every record outside visited and touched still holds the values of the last reset.
    for (ParamVertex* record : visited)
    {
        ResetRecord(*record);
    }
    for (ParamVertex* record : touched)
    {
        ResetRecord(*record);
    }
    touched.clear();
}

void GeodesicParameterizer::Propagate(float limit)
{
    ResetTouched();
    visited.clear();
    queue.Clear();
    Relax(*seed, queue);
    while (!queue.IsEmpty())
    {
        ParamVertex& r = queue.PopFront();
        r.state = VertexState::Frozen;
        visited.push_back(&r);
        ComputeUV(r);
        if (r.distance <= limit)
        {
            Expand(r);
        }
    }
}

void GeodesicParameterizer::Relax(ParamVertex& source, PropagationQueue& target)
{
    const double sx = source.position.x, sy = source.position.y, sz = source.position.z;
    const double base = source.distance;
    for (NeighborLink* node = GetNeighbors(source); node != nullptr; node = node->next)
    {
        ParamVertex& q = *node->vertex;
        if (q.state == VertexState::Frozen)
        {
            continue;
        }
        q.state = VertexState::Queued;
        const double dx = sx - double(q.position.x);
        const double dy = sy - double(q.position.y);
        const double dz = sz - double(q.position.z);
        const float d = float(std::sqrt(dx * dx + dy * dy + dz * dz) + base);
        if (d < q.distance)
        {
            q.distance = d;
            q.parent = &source;
        }
        target.Insert(q);
    }
}

void GeodesicParameterizer::Dequeue(ParamVertex& source, PropagationQueue& target)
{
    for (NeighborLink* node = GetNeighbors(source); node != nullptr; node = node->next)
    {
        ParamVertex& q = *node->vertex;
        if (q.state == VertexState::Queued)
        {
            target.Remove(q);
        }
    }
}

void GeodesicParameterizer::Expand(ParamVertex& source)
{
    const double sx = source.position.x, sy = source.position.y, sz = source.position.z;
    const double base = source.distance;
    for (NeighborLink* node = GetNeighbors(source); node != nullptr; node = node->next)
    {
        ParamVertex& q = *node->vertex;
        if (q.state == VertexState::Frozen)
        {
            continue;
        }
        const double dx = sx - double(q.position.x);
        const double dy = sy - double(q.position.y);
        const double dz = sz - double(q.position.z);
        const float d = float(std::sqrt(dx * dx + dy * dy + dz * dz) + base);
        if (d < q.distance)
        {
            q.distance = d;
            q.parent = &source;
        }
        // Taking a Queued entry out and putting it back gives it a new insertion number, so it
        // goes behind its key group even when its distance did not improve.
        if (q.state == VertexState::Queued)
        {
            queue.Requeue(q);
        }
        else
        {
            q.state = VertexState::Queued;
            queue.Insert(q);
        }
    }
}

void GeodesicParameterizer::ComputeUV(ParamVertex& record)
{
    const ParamVertex* p = record.parent;
    // A frozen record always has a parent; this only guards against a distance that rounded
    // to infinity from coordinates near the float range.
    if (p == nullptr)
    {
        return;
    }
    if (record.distance == 0.0f)
    {
        record.uv = p->uv;
        return;
    }
    TangentPlane plane;
    LocalFrame frame;
    TransportRotation rotation;
    ComputeTransport(*p, plane, frame, rotation);
    record.uv = OffsetFromParent(*p, record, plane, frame, rotation);
    const double u = record.uv.x, v = record.uv.y, delta = record.distance;
    const double t = std::fabs((u * u + v * v) / (delta * delta) - 1.0);
    if (t > 0.75)
    {
        Normalize(record.uv);
        record.uv = record.uv * record.distance;
    }
}

void GeodesicParameterizer::ComputeTransport(const ParamVertex& parent, TangentPlane& plane,
                                             LocalFrame& frame, TransportRotation& rotation) const
{
    frame = parent.frame;
    plane = TangentPlane(parent.normal, parent.position);
    LocalFrame carried = seed->frame;
    carried.AlignNormalTo(frame);
    const Wm4::Vector3f& a = frame.axis[0];
    const Wm4::Vector3f& b = carried.axis[0];
    const float m = float(double(b.x) * a.x + double(b.y) * a.y + double(b.z) * a.z);
    float s = float(std::sqrt(std::max(0.0, 1.0 - double(m) * double(m))));
    const double cx = double(a.y) * b.z - double(a.z) * b.y;
    const double cy = double(a.z) * b.x - double(a.x) * b.z;
    const double cz = double(a.x) * b.y - double(a.y) * b.x;
    const Wm4::Vector3f& n = parent.normal;
    if (n.x * cx + n.y * cy + n.z * cz < 0.0)
    {
        s = -s;
    }
    rotation = TransportRotation{m, s};
}

Wm4::Vector2f GeodesicParameterizer::OffsetFromParent(const ParamVertex& parent,
                                                      const ParamVertex& record,
                                                      const TangentPlane& plane,
                                                      const LocalFrame& frame,
                                                      const TransportRotation& rotation) const
{
    const Wm4::Vector3f q = plane.ProjectKeepingDistance(record.position);
    Wm4::Vector3f d = q - parent.position;
    frame.ToLocal(d);
    const double x = d.x, y = d.y, m = rotation.m, s = rotation.s;
    return Wm4::Vector2f(float(double(parent.uv.x) - (m * x + s * y)),
                         float(double(parent.uv.y) - (-s * x + m * y)));
}

void GeodesicParameterizer::WriteUVs(MeshBase& target, int set) const
{
    target.ClearUVSet(set);
    for (const ParamVertex* record : visited)
    {
        target.SetVertexUV(record->vertex, set, record->uv);
    }
}

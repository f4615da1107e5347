#include "param/GeodesicParameterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/BoundsBox.h"
#include "geometry/GeometryHelpers.h"

namespace
{

/// |a - b| in double precision: the hop length of a relaxation.
inline double HopLength(const Wm4::Vector3f& a, const Wm4::Vector3f& b)
{
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    const double dz = double(a.z) - double(b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

GeodesicParameterizer::GeodesicParameterizer()
    : mesh(nullptr),
      neighborsReady(false),
      neighborRadius(0.0f),
      gridBuilt(false),
      radiusKnown(false),
      averageEdge(0.0f),
      fullResetPending(true),
      writtenMesh(nullptr),
      writtenSet(-1),
      writtenChanges(0),
      nearest{},
      nearestCount(0),
      computation(0)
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
    writtenMesh = nullptr;
    radiusKnown = false;
    fullResetPending = true;
    for (VertexIterator it = boundMesh.BeginVertices(), end = boundMesh.EndVertices(); it != end;
         ++it)
    {
        const int v = *it;
        ParamVertex& r = NewVertex();
        r.uvSlot = nullptr;
        boundMesh.GetVertex(v, r.position, &r.normal);
        r.vertex = v;
        r.index = records.GetCount();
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
        float minimum, maximum;
        mesh->GetEdgeLengthStats(minimum, maximum, averageEdge);
        neighborRadius = maximum;
        radiusKnown = true;
    }
    BuildGrid(neighborRadius);
    if (!neighborsReady)
    {
        BuildAllLists();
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
        nearest[slot] = Candidate{stored, &q, squared};
    }
    nearestCount = count;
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
    BuildList(record);
    return record.neighbors;
}

void GeodesicParameterizer::BuildList(ParamVertex& owner)
{
    for (int i = 0; i < nearestCount; ++i)
    {
        NeighborLink& node = linkPool.Allocate();
        node.vertex = nearest[i].vertex;
        node.next = owner.neighbors;
        owner.neighbors = &node;
    }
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
    BuildList(*seed);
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
    ++computation;
    Relax(*seed, queue);
    while (!queue.IsEmpty())
    {
        ParamVertex& r = queue.PopFront();
        r.state = VertexState::Frozen;
        visited.push_back(&r);
        // The front of the queue is almost always the next record to expand: its list is
        // fetched while this record's coordinates and relaxations are worked out. A list's
        // nodes lie in one run below its first node (the pool hands them out in ascending
        // order, the first node last).
        if (!queue.IsEmpty())
        {
            if (const NeighborLink* next = queue.GetEntries()[0].vertex->neighbors)
            {
                const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(next);
                for (int line = 0; line < 4; ++line)
                {
                    __builtin_prefetch(reinterpret_cast<const void*>(first - 64u * unsigned(line)));
                }
            }
        }
        ComputeUV(r);
        if (r.distance <= limit)
        {
            Expand(r);
        }
    }
}

void GeodesicParameterizer::Relax(ParamVertex& source, PropagationQueue& target)
{
    const double base = source.distance;
    for (NeighborLink* node = GetNeighbors(source); node != nullptr; node = node->next)
    {
        ParamVertex& q = *node->vertex;
        if (q.state == VertexState::Frozen)
        {
            continue;
        }
        q.state = VertexState::Queued;
        // NOTE: compared before rounding: two chains whose lengths round to the same float
        // still give the record the shorter one as parent.
        const double d = HopLength(source.position, q.position) + base;
        if (d < double(q.distance))
        {
            q.distance = float(d);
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
    const double base = source.distance;
    // About half of a list is frozen, in no pattern a branch predictor could follow, so the
    // others are gathered without branching first and then relaxed in list order.
    ParamVertex* open[MAX_NEIGHBORS];
    double hop[MAX_NEIGHBORS];
    NeighborLink* node = GetNeighbors(source);
    while (node != nullptr)
    {
        int count = 0;
        for (; node != nullptr && count < MAX_NEIGHBORS; node = node->next)
        {
            ParamVertex* q = node->vertex;
            open[count] = q;
            hop[count] = HopLength(source.position, q->position);
            count += int(q->state != VertexState::Frozen);
        }
        for (int k = 0; k < count; ++k)
        {
            ParamVertex& q = *open[k];
            // As in Relax, the sum is compared unrounded and rounded only when stored.
            const double d = hop[k] + base;
            if (d < double(q.distance))
            {
                q.distance = float(d);
                q.parent = &source;
            }
            // Taking a Queued entry out and putting it back gives it a new insertion number,
            // so it goes behind its key group even when its distance did not improve.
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
}

void GeodesicParameterizer::ComputeUV(ParamVertex& record)
{
    ParamVertex* p = record.parent;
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
    const TransportRotation& rotation = CachedTransport(*p);
    record.uv =
        OffsetFromParent(*p, record, TangentPlane(p->normal, p->position), p->frame, rotation);
    const double u = record.uv.x, v = record.uv.y, delta = record.distance;
    const double t = std::fabs((u * u + v * v) / (delta * delta) - 1.0);
    if (t > 0.75)
    {
        Normalize(record.uv);
        record.uv = record.uv * record.distance;
    }
}

const TransportRotation& GeodesicParameterizer::CachedTransport(ParamVertex& parent)
{
    if (parent.transportStamp != computation)
    {
        TangentPlane plane;
        LocalFrame frame;
        ComputeTransport(parent, plane, frame, parent.transport);
        parent.transportStamp = computation;
    }
    return parent.transport;
}

void GeodesicParameterizer::ComputeTransport(const ParamVertex& parent, TangentPlane& plane,
                                             LocalFrame& frame, TransportRotation& rotation) const
{
    frame = parent.frame;
    plane = TangentPlane(parent.normal, parent.position);
    // Only axis 0 of the seed frame carried onto the parent's normal is read, and turning a
    // frame turns and renormalises each axis on its own: turning axis 0 alone gives its bits.
    Wm4::Vector3f b = RotationBetween(seed->frame.axis[2], frame.axis[2]) * seed->frame.axis[0];
    Normalize(b);
    const Wm4::Vector3f& a = frame.axis[0];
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
    UVSet& values = target.UVSetAt(set);
    // The stored places are only known to be the set's while nobody else has written it.
    if (writtenMesh == &target && writtenSet == set && values.GetChangeCount() == writtenChanges)
    {
        // Every record the last computation did not freeze was reset to Unvisited.
        for (ParamVertex* record : written)
        {
            if (record->state != VertexState::Frozen)
            {
                values.Remove(record->vertex);
                record->uvSlot = nullptr;
            }
        }
    }
    else
    {
        for (ParamVertex* record : written)
        {
            record->uvSlot = nullptr;
        }
        target.ClearUVSet(set);
    }
    // A record still reached keeps its stored value's place, so only the new ones are looked up.
    for (ParamVertex* record : visited)
    {
        if (record->uvSlot != nullptr)
        {
            *record->uvSlot = record->uv;
        }
        else
        {
            record->uvSlot = values.Emplace(record->vertex, record->uv);
        }
    }
    written.assign(visited.begin(), visited.end());
    writtenMesh = &target;
    writtenSet = set;
    writtenChanges = values.GetChangeCount();
}

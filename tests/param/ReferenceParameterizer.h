/*
 * Lays out mesh vertices in a flat UV plane around a seed point by spreading outwards in order of
 * path length. Initialize copies positions and normals into records; Compute takes the longest
 * edge as search radius, fills the grid and neighbour lists if needed, places the seed and
 * propagates; WriteUVs copies the result to a mesh, so the calls go in that order. The neighbour
 * search and the propagation both write a record's distance, which is why the lists are filled
 * before propagation resets it. Frozen records supply the position, frame and uv from which later
 * ones get theirs.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "geometry/BoundsBox.h"
#include "geometry/GeometryHelpers.h"
#include "geometry/LocalFrame.h"
#include "geometry/TangentPlane.h"
#include "mesh/MeshBase.h"
#include "mesh/TriangleMesh.h"

namespace paramtest
{

/// The generator written as plainly as possible, as the oracle for the real one: an ordered map
/// for the grid, an ordered multiset for the queue (found again through a probe entry), plain
/// loops over the whole mesh for every reset, the longest edge re-read at every computation.
class ReferenceParameterizer
{
public:
    // Within one run a record goes from Unvisited to Queued in Relax and to Frozen when it leaves
    // the queue for good; Propagate sets the records back to Unvisited.
    enum State
    {
        Frozen = 0,
        Queued = 1,
        Unvisited = 2
    };

    struct Record
    {
        Wm4::Vector3f position;
        Wm4::Vector3f normal;
        // Holds a squared straight-line distance after FindNearest, and the path length from the
        // seed during propagation.
        float distance = 0.0f;
        Wm4::Vector2f uv;
        LocalFrame frame;
        std::vector<Record*> neighbors;  // farthest first
        // The record whose Relax last shortened the distance; ComputeUV reads its frame and uv.
        Record* parent = nullptr;
        int vertex = -1;
        State state = Unvisited;
    };

    // Keeps a pointer to the mesh, which must outlive later Compute calls. Clearing the two flags
    // makes the next Compute rebuild the grid and lists, whose old pointers died with the records.
    void Initialize(const TriangleMesh& m)
    {
        mesh = &m;
        records.clear();
        gridBuilt = false;
        neighborsReady = false;
        visited.clear();
        for (VertexIterator it = m.BeginVertices(), end = m.EndVertices(); it != end; ++it)
        {
            // Allocated one by one so that the raw pointers in grid, lists and queue don't depend
            // on where the vector keeps its elements.
            auto r = std::make_unique<Record>();
            m.GetVertex(*it, r->position, &r->normal);
            r->vertex = *it;
            r->frame = LocalFrame(r->position, r->normal);
            records.push_back(std::move(r));
        }
    }

    void Compute(const Wm4::Vector3f& centre, float limit, const LocalFrame& frame)
    {
        float minimum, maximum, average;
        mesh->GetEdgeLengthStats(minimum, maximum, average);
        radius = maximum;
        if (!gridBuilt)
        {
            BuildGrid();
        }
        if (!neighborsReady)
        {
            // Done before propagation because FindNearest overwrites the distance of the records
            // it finds, which would corrupt path lengths and queue keys.
            for (auto& r : records)
            {
                Neighbors(*r);
            }
            neighborsReady = true;
        }
        CreateSeed(centre, frame.axis[2], frame);
        Propagate(limit);
    }

    // Uses the vertex ids seen by Initialize, so the target must share them. Visited also includes
    // records past the limit that were queued by one within it; the seed is not among them.
    void WriteUVs(MeshBase& target, int set) const
    {
        target.ClearUVSet(set);
        for (const Record* r : visited)
        {
            target.SetVertexUV(r->vertex, set, r->uv);
        }
    }

    std::vector<std::unique_ptr<Record>> records;
    std::vector<Record*> visited;
    Record seed;

private:
    struct Key
    {
        std::int32_t x, y, z;
        bool operator<(const Key& o) const
        {
            if (x != o.x) return x < o.x;
            if (y != o.y) return y < o.y;
            return z < o.z;
        }
    };

    // With a vertex, the key is read live from its distance, so that distance must not change
    // while the entry is queued. With a null vertex, value is the key, which lets Dequeue search
    // by distance.
    struct Entry
    {
        Record* vertex;
        float value;
        float KeyValue() const { return vertex != nullptr ? vertex->distance : value; }
    };
    struct EntryLess
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return a.KeyValue() < b.KeyValue();
        }
    };
    using Queue = std::multiset<Entry, EntryLess>;

    // Floors the quotient and keeps its low 32 bits: -0.5 gives -1, and 2^32 + 3 gives 3. The two
    // range checks come first because converting a non-finite or too large double to a 64-bit
    // integer is undefined.
    static std::int32_t Coordinate(float p, float o, float s)
    {
        const double q = (double(p) - double(o)) / double(s);
        if (!std::isfinite(q)) return 0;
        const double f = std::floor(q);
        if (f < -9.2233720368547758e18 || f >= 9.2233720368547758e18) return 0;
        return std::int32_t(std::uint32_t(std::uint64_t(std::int64_t(f))));
    }
    Key CellOf(const Wm4::Vector3f& p) const
    {
        return Key{Coordinate(p.x, origin.x, radius), Coordinate(p.y, origin.y, radius),
                   Coordinate(p.z, origin.z, radius)};
    }

    void BuildGrid()
    {
        cells.clear();
        origin = Wm4::Vector3f::ZERO;
        if (!records.empty())
        {
            BoundsBox box(records[0]->position);
            for (auto& r : records) box.Extend(r->position);
            for (int k = 0; k < 3; ++k)
            {
                box.min[k] -= radius;
                box.max[k] += radius;
            }
            origin = box.Center();
        }
        // Filled in record order, which later decides ties between equally distant records of one
        // cell.
        for (auto& r : records) cells[CellOf(r->position)].push_back(r.get());
        gridBuilt = true;
    }

    // Returns at most 15 records strictly closer than radius, nearest first, leaving the squared
    // distance in each candidate. With radius 1, a record exactly 1 away fails 1 < 1 and is left
    // out.
    std::vector<Record*> FindNearest(const Wm4::Vector3f& p, const Record* excluded)
    {
        std::vector<Record*> candidates;
        if (radius == 0.0f) return candidates;
        const float r2 = radius * radius;
        // The box is kept within the largest float: an infinite end has no cell.
        const float big = std::numeric_limits<float>::max();
        const Key low =
            CellOf(Wm4::Vector3f(std::max(p.x - radius, -big), std::max(p.y - radius, -big),
                                 std::max(p.z - radius, -big)));
        const Key high = CellOf(Wm4::Vector3f(
            std::min(p.x + radius, big), std::min(p.y + radius, big), std::min(p.z + radius, big)));
        // Unsigned arithmetic keeps the extent small across the wrap: from 2^31 - 1 to -2^31 it
        // gives 2, where a signed difference would overflow.
        const std::int32_t nx = std::int32_t(std::uint32_t(high.x) - std::uint32_t(low.x) + 1u);
        const std::int32_t ny = std::int32_t(std::uint32_t(high.y) - std::uint32_t(low.y) + 1u);
        const std::int32_t nz = std::int32_t(std::uint32_t(high.z) - std::uint32_t(low.z) + 1u);
        const std::int32_t total = nz * ny * nx;
        for (std::int32_t i = 0; i < total; ++i)
        {
            // Unpacks the flat index with x fastest, then y, then z: for nx = 3 and ny = 2, i = 5
            // is offset (2, 1, 0).
            const Key key{std::int32_t(std::uint32_t(low.x) + std::uint32_t((i % (nx * ny)) % nx)),
                          std::int32_t(std::uint32_t(low.y) + std::uint32_t((i % (nx * ny)) / nx)),
                          std::int32_t(std::uint32_t(low.z) + std::uint32_t(i / (nx * ny)))};
            auto found = cells.find(key);
            if (found == cells.end()) continue;
            for (Record* q : found->second)
            {
                if (q == excluded) continue;
                const double dx = double(q->position.x) - double(p.x);
                const double dy = double(q->position.y) - double(p.y);
                const double dz = double(q->position.z) - double(p.z);
                const double d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < double(r2))
                {
                    q->distance = float(d2);
                    candidates.push_back(q);
                }
            }
        }
        // Stability matters: ties keep their scan order, and that order picks which of them
        // survive the cut to 15.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Record* a, const Record* b)
                         { return a->distance < b->distance; });
        if (candidates.size() > 15) candidates.resize(15);
        return candidates;
    }

    // An empty list means not searched yet, so a record without neighbours is searched again on
    // each call. Storing farthest first makes Relax queue the far ones first.
    const std::vector<Record*>& Neighbors(Record& r)
    {
        if (r.neighbors.empty())
        {
            std::vector<Record*> found = FindNearest(r.position, &r);
            r.neighbors.assign(found.rbegin(), found.rend());
        }
        return r.neighbors;
    }

    void CreateSeed(const Wm4::Vector3f& p, const Wm4::Vector3f& n, const LocalFrame& frame)
    {
        seed.neighbors.clear();
        seed.distance = 0.0f;
        seed.parent = nullptr;
        seed.vertex = -1;
        seed.position = p;
        seed.normal = n;
        seed.state = Frozen;
        std::vector<Record*> found = FindNearest(p, &seed);
        seed.neighbors.assign(found.rbegin(), found.rend());
        // The seed takes its tangent directions from the caller's frame, aligned to n, and its
        // origin from the frame built here.
        LocalFrame f(p, n);
        LocalFrame t = frame;
        t.AlignNormalTo(f);
        t.origin = f.origin;
        seed.frame = t;
    }

    void Propagate(float limit)
    {
        for (auto& r : records)
        {
            r->distance = 3.4028235e38f;
            r->state = Unvisited;
            r->parent = nullptr;
            r->uv = Wm4::Vector2f(0.0f, 0.0f);
        }
        visited.clear();
        Queue queue;
        Relax(seed, queue);
        while (!queue.empty())
        {
            // The front has the smallest distance and, among equals, is the one inserted earliest,
            // since a multiset adds behind equal keys.
            Record* r = queue.begin()->vertex;
            queue.erase(queue.begin());
            r->state = Frozen;
            visited.push_back(r);
            ComputeUV(*r);
            if (r->distance <= limit)
            {
                // Neighbours must leave the queue before Relax changes their distances; otherwise
                // the multiset's order would break and a record could be queued twice.
                Dequeue(*r, queue);
                Relax(*r, queue);
            }
        }
    }

    void Relax(Record& src, Queue& queue)
    {
        for (Record* q : Neighbors(src))
        {
            if (q->state == Frozen) continue;
            q->state = Queued;
            const double dx = double(src.position.x) - double(q->position.x);
            const double dy = double(src.position.y) - double(q->position.y);
            const double dz = double(src.position.z) - double(q->position.z);
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz) + double(src.distance);
            // With src at 2 and q 5 away, 7 replaces 8. An equal length keeps the earlier parent,
            // yet q is still queued again below, behind its ties.
            if (d < double(q->distance))
            {
                q->distance = float(d);
                q->parent = &src;
            }
            queue.insert(Entry{q, 0.0f});
        }
    }

    void Dequeue(Record& src, Queue& queue)
    {
        for (Record* q : Neighbors(src))
        {
            if (q->state != Queued) continue;
            // Jumps to the first entry with this distance, then steps through the ties to q. It
            // relies on a Queued record being present with its key unchanged.
            auto it = queue.lower_bound(Entry{nullptr, q->distance});
            while (it->vertex != q) ++it;
            queue.erase(it);
        }
    }

    void ComputeUV(Record& r)
    {
        Record& p = *r.parent;
        // A zero path length means the record coincides with its parent; returning here also
        // avoids dividing by zero below.
        if (r.distance == 0.0f)
        {
            r.uv = p.uv;
            return;
        }
        const LocalFrame f = p.frame;
        const TangentPlane plane(p.normal, p.position);
        LocalFrame l = seed.frame;
        l.AlignNormalTo(f);
        const float m = float(double(l.axis[0].x) * double(f.axis[0].x) +
                              double(l.axis[0].y) * double(f.axis[0].y) +
                              double(l.axis[0].z) * double(f.axis[0].z));
        // Sine from the cosine m; the clamp stops a cosine rounded just above 1 from giving NaN.
        // The root has no sign, so the cross product against the parent's normal supplies it.
        float s = float(std::sqrt(std::max(0.0, 1.0 - double(m) * double(m))));
        const Wm4::Vector3<double> a(f.axis[0].x, f.axis[0].y, f.axis[0].z);
        const Wm4::Vector3<double> b(l.axis[0].x, l.axis[0].y, l.axis[0].z);
        const Wm4::Vector3<double> n(p.normal.x, p.normal.y, p.normal.z);
        if (n.Dot(a.Cross(b)) < 0.0) s = -s;

        const Wm4::Vector3f q = plane.ProjectKeepingDistance(r.position);
        Wm4::Vector3f d = q - p.position;
        f.ToLocal(d);
        const double x = d.x, y = d.y;
        // Turns the local offset by that angle and subtracts it: with m = 1, s = 0, parent uv (5,
        // 5) and offset (2, 1), the result is (3, 4).
        r.uv.x = float(double(p.uv.x) - (double(m) * x + double(s) * y));
        r.uv.y = float(double(p.uv.y) - (-double(s) * x + double(m) * y));

        const double u = r.uv.x, v = r.uv.y, delta = r.distance;
        const double t = std::fabs((u * u + v * v) / (delta * delta) - 1.0);
        // Rescales a uv whose squared length is under 0.25 or over 1.75 times the squared path
        // length. At distance 2, (3, 0) gives 1.25 and becomes (2, 0), while (2.5, 0) gives 0.5625
        // and stays.
        if (t > 0.75)
        {
            Normalize(r.uv);
            r.uv = r.uv * r.distance;
        }
    }

    const TriangleMesh* mesh = nullptr;
    // Both the neighbour search distance and the cell size, so a query box is two cells wide.
    float radius = 0.0f;
    bool gridBuilt = false;
    bool neighborsReady = false;
    Wm4::Vector3f origin;
    std::map<Key, std::vector<Record*>> cells;
};

}  // namespace paramtest

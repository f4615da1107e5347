#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/LocalFrame.h"
#include "geometry/TangentPlane.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"
#include "mesh/ChunkPool.h"
#include "mesh/FreeListPool.h"
#include "mesh/MeshBase.h"
#include "mesh/TriangleMesh.h"
#include "param/ParamVertex.h"
#include "param/PropagationQueue.h"
#include "spatial/PointHashGrid.h"

class NearGrid;
class NearTree;

/// Geodesic polar coordinates around a surface point: a distance-ordered front over nearby
/// vertices (at most 15 neighbours each, closer than the longest edge), each vertex taking its
/// coordinates from its predecessor through the predecessor's tangent plane and frame.
///
/// The grid and every neighbour list are built at the first computation after a binding; later
/// computations build only the seed's list, and their cost follows the region reached, not the
/// mesh: only the records the previous computation wrote are reset, and no heap allocation
/// takes place once the containers have grown.
class GeodesicParameterizer
{
public:
    /// Largest finite float: the distance of a record the last propagation did not reach.
    static constexpr float UNREACHED = 3.4028235e38f;
    /// Most records a neighbour list holds.
    static constexpr int MAX_NEIGHBORS = 15;

    GeodesicParameterizer();
    virtual ~GeodesicParameterizer();

    GeodesicParameterizer(const GeodesicParameterizer&) = delete;
    GeodesicParameterizer& operator=(const GeodesicParameterizer&) = delete;

    /// Binds the mesh (not owned; it must not change while bound) and makes one record per live
    /// vertex. The grid and neighbour lists are built by the next Compute.
    void Initialize(const TriangleMesh& mesh);

    /// Coordinates for every vertex reached from origin (the frame's origin) with frame's axes;
    /// the front does not advance from vertices farther than limit. Does nothing while unbound.
    void Compute(const Wm4::Vector3f& origin, float limit, const LocalFrame& frame);

    /// Clears the UV set and writes the coordinates of every vertex the last Compute reached.
    /// NOTE: after a first full clear, a later call to the same mesh and set within one
    /// binding removes only the values of the vertices it wrote before and no longer reaches,
    /// and overwrites the rest in place; when anything else has written or cleared the set
    /// meanwhile, it clears and writes the whole set again.
    void WriteUVs(MeshBase& mesh, int set) const;

    /// Appends the record at the end of the register.
    virtual void RegisterVertex(ParamVertex& record);
    /// A record from the record pool, Reset.
    virtual ParamVertex& NewVertex();
    /// Empties the register and takes every record back; earlier record references mean nothing.
    virtual void ClearVertices();

    /// Drops every list (the seed's too) and takes every node back.
    void ResetNeighborLists();
    /// Reads the longest edge once per binding, builds the grid and every list once per binding.
    void PrepareNeighbors();
    /// Fills the grid with every record once per binding; cells of cellSize around the centre of
    /// the records' box grown by cellSize.
    void BuildGrid(float cellSize);
    /// Replaces result with the records strictly closer than radius to point (squared distances
    /// compared as d^2 in double against radius^2 rounded to float), excluding excluded, nearest
    /// first, equal squared distances in grid order, at most 15. Every record within the radius
    /// gets its squared distance in its distance field.
    void FindNearest(const Wm4::Vector3f& point, std::vector<ParamVertex*>& result, float radius,
                     const ParamVertex& excluded);
    /// The record's list (farthest first), searched and built when it has none.
    NeighborLink* GetNeighbors(ParamVertex& record);

    /// Places the seed at point with the given normal, finds its neighbours and turns a copy of
    /// frame minimally onto the normal.
    ParamVertex& CreateSeed(const Wm4::Vector3f& point, const Wm4::Vector3f& normal,
                            const LocalFrame& frame);
    /// Every record: unreached distance, Unvisited, no parent, uv (0, 0).
    void ResetAll();
    /// Runs the front from the seed; records farther than limit are frozen but not expanded.
    void Propagate(float limit);
    /// Queues every neighbour of source that is not Frozen, lowering its distance (and taking
    /// source as parent) when the hop from source is strictly shorter.
    void Relax(ParamVertex& source, PropagationQueue& queue);
    /// Takes the entries of source's Queued neighbours out of the queue.
    void Dequeue(ParamVertex& source, PropagationQueue& queue);
    /// Coordinates of a frozen record from its parent, with the length correction.
    void ComputeUV(ParamVertex& record);
    /// The parent's tangent plane and frame and the rotation into the carried seed frame.
    void ComputeTransport(const ParamVertex& parent, TangentPlane& plane, LocalFrame& frame,
                          TransportRotation& rotation) const;
    /// The parent's coordinates minus the turned, flattened hop to record.
    Wm4::Vector2f OffsetFromParent(const ParamVertex& parent, const ParamVertex& record,
                                   const TangentPlane& plane, const LocalFrame& frame,
                                   const TransportRotation& rotation) const;

    const std::vector<ParamVertex*>& GetVisited() const { return visited; }
    int GetRecordCount() const { return records.GetCount(); }
    ParamVertex& GetRecord(int i) { return *records.ElementAt(unsigned(i)); }
    const ParamVertex& GetRecord(int i) const { return *records.ElementAt(unsigned(i)); }
    /// Null before the first computation.
    const ParamVertex* GetSeed() const { return seed.get(); }
    float GetNeighborRadius() const { return neighborRadius; }
    bool IsNeighborsReady() const { return neighborsReady; }
    bool IsGridBuilt() const { return gridBuilt; }
    const PointHashGrid& GetGrid() const { return grid; }
    const FreeListPool<NeighborLink>& GetLinkPool() const { return linkPool; }
    const FreeListPool<ParamVertex>& GetRecordPool() const { return recordPool; }

private:
    /// FindNearest into searchBuffer; candidates' distances are written (and the candidates
    /// remembered for the next reset) only when writeDistances is set.
    void Search(const Wm4::Vector3f& point, float radius, const ParamVertex* excluded,
                bool writeDistances);
    void ResetRecord(ParamVertex& record) const;
    /// ResetAll in time that follows the previous region.
    void ResetTouched();
    /// Dequeue followed by Relax in one pass: each entry is moved in place.
    void Expand(ParamVertex& source);
    // The fast list build over a finer grid, defined in NeighborListBuild.cpp.
    /// Every record's list, as GetNeighbors in register order would build it.
    void BuildAllLists();
    /// The 15 nearest of record within reach into nearest; true when no record beyond reach
    /// could displace them, so they are the list a full search would give. Candidates below
    /// guess (a squared distance) are offered first; the others only when those do not settle
    /// the list.
    bool SearchNear(const ParamVertex& record, const NearGrid& fineGrid, float reach, double limit,
                    float guess);
    /// SearchNear over the cells the grid last gathered; covered is false (and nothing is
    /// searched) when the walk of SearchNear would leave them.
    bool SearchGathered(const ParamVertex& record, NearGrid& fineGrid, float reach, double limit,
                        float guess, bool& covered);
    /// Takes q into the nearest records of a search around p when it belongs there.
    void OfferNear(ParamVertex& q, double squared, const Wm4::Vector3f& p, int& found,
                   bool& haveLow, CellKey& low);
    /// The squared reaches each tier tries first, carried from one record to the next.
    struct ReachGuess
    {
        float gathered = std::numeric_limits<float>::infinity();
        float wider = std::numeric_limits<float>::infinity();
    };
    /// The record's list from the finer grid's searches of growing reach, else a full search.
    void BuildListNear(ParamVertex& record, NearGrid& fineGrid, float fine, double limit,
                       ReachGuess& guess);
    /// Every record's list through a kd-tree of the records, in time that follows their own
    /// spacing: for meshes whose grid cells crowd, as around a fan's centre or beside one far
    /// record. limit is the squared radius rounded to float, finite.
    void BuildAllListsByTree(double limit);
    /// The 15 nearest of record within the neighbour radius into nearest, ordered as the
    /// neighbour grid's walk would return them. False, with nothing found, when that walk's
    /// extents are out of the ordinary, so that only the walk itself can tell what it returns.
    bool SearchTree(const ParamVertex& record, NearTree& tree, double limit);
    /// The order in which a grid walk around point with the neighbour radius returns a and b.
    bool ReturnedBefore(const ParamVertex& a, const ParamVertex& b, const CellKey& low) const;
    /// Pushes the last search's records at the front of owner's list: farthest first.
    void BuildList(ParamVertex& owner);
    /// The rotation of ComputeTransport, computed once per parent and computation.
    const TransportRotation& CachedTransport(ParamVertex& parent);

    const TriangleMesh* mesh;
    bool neighborsReady;
    float neighborRadius;
    std::vector<ParamVertex*> searchBuffer;
    FreeListPool<NeighborLink> linkPool;
    std::unique_ptr<ParamVertex> seed;
    PointHashGrid grid;
    bool gridBuilt;
    std::vector<ParamVertex*> visited;
    ChunkPool<ParamVertex*> records;
    FreeListPool<ParamVertex> recordPool;

    /// The longest edge has been read for this binding.
    bool radiusKnown;
    float averageEdge;
    /// Records of a new binding hold pool leftovers: the next reset covers every record.
    bool fullResetPending;
    /// Records outside visited whose distance a search wrote since the last reset.
    std::vector<ParamVertex*> touched;
    PropagationQueue queue;
    /// What the last WriteUVs wrote, and where; written is valid while writtenMesh is set, and
    /// the stored places while the set's change count is still writtenChanges.
    mutable std::vector<ParamVertex*> written;
    mutable const MeshBase* writtenMesh;
    mutable int writtenSet;
    mutable std::uint64_t writtenChanges;
    struct Candidate
    {
        float squaredDistance;
        ParamVertex* vertex;
        double exactSquared;
    };
    /// The last search's result, nearest first, with the squared distances.
    Candidate nearest[MAX_NEIGHBORS];
    int nearestCount;
    /// Numbers the computations, so a record's cached transport belongs to one of them.
    unsigned int computation;
};

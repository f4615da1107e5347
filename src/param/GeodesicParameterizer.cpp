#include "param/GeodesicParameterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/BoundsBox.h"
#include "geometry/GeometryHelpers.h"

/// A read-only dense grid of the records for the list build: the points sorted by cell, cells
/// numbered x fastest over the records' box, so one row of cells is one run of points and the
/// searches of nearby records read nearby memory.
class NearGrid
{
public:
    struct Point
    {
        Wm4::Vector3f position;
        ParamVertex* vertex;
    };

    /// Cells of the given size, or larger where the records' box would need more than maxCells
    /// of them. False when no record has a finite position.
    bool Build(const ChunkPool<ParamVertex*>& records, double size, double maxCells)
    {
        const unsigned int count = unsigned(records.GetCount());
        bool any = false;
        for (unsigned int i = 0; i < count; ++i)
        {
            const Wm4::Vector3f& p = records.ElementAt(i)->position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                continue;
            }
            for (int k = 0; k < 3; ++k)
            {
                low[k] = any ? std::min(low[k], double(p[k])) : double(p[k]);
                high[k] = any ? std::max(high[k], double(p[k])) : double(p[k]);
            }
            any = true;
        }
        if (!any)
        {
            return false;
        }
        cellSize = size;
        for (;;)
        {
            double cells = 1.0;
            for (int k = 0; k < 3; ++k)
            {
                extent[k] = (high[k] - low[k]) / cellSize + 1.0;
                cells *= std::floor(extent[k]);
            }
            if (cells <= maxCells)
            {
                break;
            }
            cellSize *= 1.01 * std::cbrt(cells / maxCells);
        }
        for (int k = 0; k < 3; ++k)
        {
            n[k] = int(std::floor(extent[k]));
        }
        start.assign(std::size_t(n[0]) * std::size_t(n[1]) * std::size_t(n[2]) + 1, 0);
        std::vector<std::uint32_t> cellOf(count, 0);
        for (unsigned int i = 0; i < count; ++i)
        {
            const Wm4::Vector3f& p = records.ElementAt(i)->position;
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            {
                cellOf[i] = std::uint32_t(-1);
                continue;
            }
            cellOf[i] =
                std::uint32_t(Index(Coordinate(p.x, 0), Coordinate(p.y, 1), Coordinate(p.z, 2)));
            ++start[cellOf[i] + 1];
        }
        for (std::size_t c = 1; c < start.size(); ++c)
        {
            start[c] += start[c - 1];
        }
        points.resize(start.back());
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (unsigned int i = 0; i < count; ++i)
        {
            if (cellOf[i] != std::uint32_t(-1))
            {
                ParamVertex* r = records.ElementAt(i);
                points[fill[cellOf[i]]++] = Point{r->position, r};
            }
        }
        return true;
    }

    int Coordinate(double value, int axis) const
    {
        const double c = std::floor((value - low[axis]) / cellSize);
        return c < 0.0 ? 0 : (c >= double(n[axis]) ? n[axis] - 1 : int(c));
    }
    std::size_t Index(int x, int y, int z) const
    {
        return (std::size_t(z) * std::size_t(n[1]) + std::size_t(y)) * std::size_t(n[0]) +
               std::size_t(x);
    }

    int CellCount(int axis) const { return n[axis]; }

    /// The points of the cells [x - 1, x + 1] x [y - 1, y + 1] x [z - 1, z + 1] (clamped to
    /// the grid) into the gathered arrays, row by row; gatheredLow and gatheredHigh name the
    /// cells covered.
    void Gather(int x, int y, int z)
    {
        gatheredLow[0] = std::max(x - 1, 0);
        gatheredLow[1] = std::max(y - 1, 0);
        gatheredLow[2] = std::max(z - 1, 0);
        gatheredHigh[0] = std::min(x + 1, n[0] - 1);
        gatheredHigh[1] = std::min(y + 1, n[1] - 1);
        gatheredHigh[2] = std::min(z + 1, n[2] - 1);
        gx.clear();
        gy.clear();
        gz.clear();
        gv.clear();
        for (int cz = gatheredLow[2]; cz <= gatheredHigh[2]; ++cz)
            for (int cy = gatheredLow[1]; cy <= gatheredHigh[1]; ++cy)
            {
                const std::uint32_t begin = start[Index(gatheredLow[0], cy, cz)];
                const std::uint32_t end = start[Index(gatheredHigh[0], cy, cz) + 1];
                for (std::uint32_t k = begin; k < end; ++k)
                {
                    gx.push_back(points[k].position.x);
                    gy.push_back(points[k].position.y);
                    gz.push_back(points[k].position.z);
                    gv.push_back(points[k].vertex);
                }
            }
        squared.resize(gx.size());
        passing.resize(gx.size());
    }

    std::vector<Point> points;
    std::vector<std::uint32_t> start;
    /// The last Gather: coordinates in double precision, records, and scratch for the squared
    /// distances of one search and the candidates that pass its bound.
    std::vector<double> gx, gy, gz, squared;
    std::vector<std::uint32_t> passing;
    std::vector<ParamVertex*> gv;
    int gatheredLow[3] = {0, 0, 0};
    int gatheredHigh[3] = {0, 0, 0};

private:
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
    double extent[3] = {0.0, 0.0, 0.0};
    int n[3] = {0, 0, 0};
    double cellSize = 0.0;
};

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

bool GeodesicParameterizer::ReturnedBefore(const ParamVertex& a, const ParamVertex& b,
                                           const CellKey& low) const
{
    // A walk names its cells z slowest, x fastest, counted from the low corner modulo 2^32;
    // within a cell, records come in insertion order, which is register order.
    const CellKey ka = grid.CellOf(a.position);
    const CellKey kb = grid.CellOf(b.position);
    const std::uint32_t az = std::uint32_t(ka.z) - std::uint32_t(low.z);
    const std::uint32_t bz = std::uint32_t(kb.z) - std::uint32_t(low.z);
    if (az != bz)
    {
        return az < bz;
    }
    const std::uint32_t ay = std::uint32_t(ka.y) - std::uint32_t(low.y);
    const std::uint32_t by = std::uint32_t(kb.y) - std::uint32_t(low.y);
    if (ay != by)
    {
        return ay < by;
    }
    const std::uint32_t ax = std::uint32_t(ka.x) - std::uint32_t(low.x);
    const std::uint32_t bx = std::uint32_t(kb.x) - std::uint32_t(low.x);
    if (ax != bx)
    {
        return ax < bx;
    }
    return a.index < b.index;
}

void GeodesicParameterizer::OfferNear(ParamVertex& q, double squared, const Wm4::Vector3f& p,
                                      int& found, bool& haveLow, CellKey& low)
{
    const float stored = float(squared);
    if (found == MAX_NEIGHBORS && stored > nearest[MAX_NEIGHBORS - 1].squaredDistance)
    {
        return;
    }
    auto before = [&](const Candidate& c)
    {
        if (stored != c.squaredDistance)
        {
            return stored < c.squaredDistance;
        }
        if (!haveLow)
        {
            low = grid.CellOf(GridRangeIterator::RangeLow(p, neighborRadius));
            haveLow = true;
        }
        return ReturnedBefore(q, *c.vertex, low);
    };
    if (found == MAX_NEIGHBORS && !before(nearest[MAX_NEIGHBORS - 1]))
    {
        return;
    }
    int slot = found < MAX_NEIGHBORS ? found++ : MAX_NEIGHBORS - 1;
    while (slot > 0 && before(nearest[slot - 1]))
    {
        nearest[slot] = nearest[slot - 1];
        --slot;
    }
    nearest[slot] = Candidate{stored, &q, squared};
}

namespace
{

/// From the squared reach of the last list a tier settled to the squared reach it first tries
/// for the next record.
constexpr double GUESS_GROWTH = 1.5;

/// NOTE: a record missed by a walk that covers every record nearer than reach on each axis lies
/// at least 0.98 reach away, so its squared distance rounds to at least the float of 0.999
/// (0.98 reach)^2; a list whose farthest member is below that cannot change.
float CertainBelow(float reach)
{
    const double certainRadius = 0.98 * double(reach);
    return float(certainRadius * certainRadius * 0.999);
}

}  // namespace

bool GeodesicParameterizer::SearchNear(const ParamVertex& record, const NearGrid& fineGrid,
                                       float reach, double limit, float guess)
{
    const float certain = CertainBelow(reach);
    // A list with a member at certain or beyond is not settled here, so such candidates can be
    // left out: every member of a settled list lies below certain.
    const double bound = std::min(limit, double(certain));
    const Wm4::Vector3f& p = record.position;
    const double px = p.x, py = p.y, pz = p.z;
    int found = 0;
    bool haveLow = false;
    CellKey low{0, 0, 0};
    // Every record nearer than reach on each axis lies in the rows walked (evaluated in
    // double precision, so no rounding of the box moves it).
    const int x0 = fineGrid.Coordinate(px - reach, 0), x1 = fineGrid.Coordinate(px + reach, 0);
    const int y0 = fineGrid.Coordinate(py - reach, 1), y1 = fineGrid.Coordinate(py + reach, 1);
    const int z0 = fineGrid.Coordinate(pz - reach, 2), z1 = fineGrid.Coordinate(pz + reach, 2);
    // The order of the walk does not matter here: ties are ordered as the neighbour grid
    // would return them.
    auto walk = [&](double from, double below)
    {
        for (int z = z0; z <= z1; ++z)
            for (int y = y0; y <= y1; ++y)
            {
                const std::uint32_t begin = fineGrid.start[fineGrid.Index(x0, y, z)];
                const std::uint32_t end = fineGrid.start[fineGrid.Index(x1, y, z) + 1];
                for (std::uint32_t k = begin; k < end; ++k)
                {
                    const Wm4::Vector3f& position = fineGrid.points[k].position;
                    const double dx = double(position.x) - px;
                    const double dy = double(position.y) - py;
                    const double dz = double(position.z) - pz;
                    const double squared = dx * dx + dy * dy + dz * dz;
                    if (!(squared >= from && squared < below))
                    {
                        continue;
                    }
                    ParamVertex& q = *fineGrid.points[k].vertex;
                    if (&q == &record)
                    {
                        continue;
                    }
                    OfferNear(q, squared, p, found, haveLow, low);
                }
            }
    };
    // As in SearchGathered, the candidates below the guess first.
    const double nearBound = std::min(bound, double(guess));
    walk(0.0, nearBound);
    if (nearBound < bound &&
        !(found == MAX_NEIGHBORS && double(nearest[MAX_NEIGHBORS - 1].squaredDistance) < nearBound))
    {
        walk(nearBound, bound);
    }
    nearestCount = found;
    return found == MAX_NEIGHBORS && nearest[MAX_NEIGHBORS - 1].squaredDistance < certain;
}

bool GeodesicParameterizer::SearchGathered(const ParamVertex& record, NearGrid& fineGrid,
                                           float reach, double limit, float guess, bool& covered)
{
    const Wm4::Vector3f& p = record.position;
    const double px = p.x, py = p.y, pz = p.z;
    // The gathered cells must hold every cell that SearchNear would walk.
    covered = fineGrid.Coordinate(px - reach, 0) >= fineGrid.gatheredLow[0] &&
              fineGrid.Coordinate(px + reach, 0) <= fineGrid.gatheredHigh[0] &&
              fineGrid.Coordinate(py - reach, 1) >= fineGrid.gatheredLow[1] &&
              fineGrid.Coordinate(py + reach, 1) <= fineGrid.gatheredHigh[1] &&
              fineGrid.Coordinate(pz - reach, 2) >= fineGrid.gatheredLow[2] &&
              fineGrid.Coordinate(pz + reach, 2) <= fineGrid.gatheredHigh[2];
    if (!covered)
    {
        return false;
    }
    const float certain = CertainBelow(reach);
    // A list with a member at certain or beyond is not settled here, so such candidates can be
    // left out: every member of a settled list lies below certain.
    const double bound = std::min(limit, double(certain));
    const std::size_t count = fineGrid.gx.size();
    const double* gx = fineGrid.gx.data();
    const double* gy = fineGrid.gy.data();
    const double* gz = fineGrid.gz.data();
    double* squared = fineGrid.squared.data();
    // A branch-free pass the compiler vectorises; the records it adds beyond SearchNear's walk
    // lie farther than reach on some axis, so the bound drops them.
    for (std::size_t k = 0; k < count; ++k)
    {
        const double dx = gx[k] - px;
        const double dy = gy[k] - py;
        const double dz = gz[k] - pz;
        squared[k] = dx * dx + dy * dy + dz * dz;
    }
    int found = 0;
    bool haveLow = false;
    CellKey low{0, 0, 0};
    // The 15 nearest do not depend on the order in which candidates are offered, so the nearer
    // ones go first: when 15 of them lie strictly below the guess, no farther candidate can
    // take or tie a place, and the far ones are never offered.
    const double nearBound = std::min(bound, double(guess));
    // Whether a candidate passes is a coin toss to the branch predictor: collect the passing
    // ones without a branch first.
    std::uint32_t* passing = fineGrid.passing.data();
    std::size_t passed = 0;
    for (std::size_t k = 0; k < count; ++k)
    {
        passing[passed] = std::uint32_t(k);
        passed += squared[k] < nearBound ? 1u : 0u;
    }
    for (std::size_t i = 0; i < passed; ++i)
    {
        const std::uint32_t k = passing[i];
        ParamVertex& q = *fineGrid.gv[k];
        if (&q == &record)
        {
            continue;
        }
        OfferNear(q, squared[k], p, found, haveLow, low);
    }
    if (nearBound < bound &&
        !(found == MAX_NEIGHBORS && double(nearest[MAX_NEIGHBORS - 1].squaredDistance) < nearBound))
    {
        for (std::size_t k = 0; k < count; ++k)
        {
            if (!(squared[k] >= nearBound && squared[k] < bound))
            {
                continue;
            }
            ParamVertex& q = *fineGrid.gv[k];
            if (&q == &record)
            {
                continue;
            }
            OfferNear(q, squared[k], p, found, haveLow, low);
        }
    }
    nearestCount = found;
    return found == MAX_NEIGHBORS && nearest[MAX_NEIGHBORS - 1].squaredDistance < certain;
}

void GeodesicParameterizer::BuildAllLists()
{
    const unsigned int count = unsigned(records.GetCount());
    // The longest edge is often many times the typical one, so a walk of the neighbour grid
    // reads hundreds of far records per list. A first walk of a finer grid usually finds 15
    // records so near that no record outside it could take their place; only where it does
    // not is the full search made.
    const float fine = 3.0f * averageEdge;
    NearGrid fineGrid;
    // NOTE: a cell count bound keeps the dense grid near the size of the records themselves.
    const bool useFine = std::isfinite(fine) && fine > 0.0f && fine < neighborRadius &&
                         fineGrid.Build(records, double(fine), 16.0 * double(count) + 4096.0);
    if (!useFine)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            GetNeighbors(*records.ElementAt(i));
        }
        return;
    }
    const double limit = double(neighborRadius * neighborRadius);
    // Cell by cell: the candidates of the 27 cells around a cell are gathered once for all of
    // its records. The lists do not depend on the order in which they are built.
    const int nx = fineGrid.CellCount(0), ny = fineGrid.CellCount(1);
    ReachGuess guess;
    for (std::size_t c = 0; c + 1 < fineGrid.start.size(); ++c)
    {
        const std::uint32_t begin = fineGrid.start[c], end = fineGrid.start[c + 1];
        if (begin == end)
        {
            continue;
        }
        const int x = int(c % std::size_t(nx));
        const int y = int(c / std::size_t(nx) % std::size_t(ny));
        const int z = int(c / (std::size_t(nx) * std::size_t(ny)));
        fineGrid.Gather(x, y, z);
        for (std::uint32_t k = begin; k < end; ++k)
        {
            BuildListNear(*fineGrid.points[k].vertex, fineGrid, fine, limit, guess);
        }
    }
}

void GeodesicParameterizer::BuildListNear(ParamVertex& record, NearGrid& fineGrid, float fine,
                                          double limit, ReachGuess& guess)
{
    if (record.neighbors != nullptr)
    {
        return;
    }
    // NOTE: records searched one after the other are near each other, so their lists reach
    // about as far: each tier first tries the reach the last list it settled had.
    auto settledAt = [&](float& tierGuess)
    {
        tierGuess = float(double(nearest[MAX_NEIGHBORS - 1].squaredDistance) * GUESS_GROWTH);
        return true;
    };
    // Two tiers, then the full search: most records are settled by the first.
    bool covered = false;
    bool settled = SearchGathered(record, fineGrid, fine, limit, guess.gathered, covered) &&
                   settledAt(guess.gathered);
    if (!covered)
    {
        settled =
            SearchNear(record, fineGrid, fine, limit, guess.gathered) && settledAt(guess.gathered);
    }
    for (float reach = 2.0f * fine; !settled && reach < neighborRadius; reach *= 2.0f)
    {
        settled = SearchNear(record, fineGrid, reach, limit, guess.wider) && settledAt(guess.wider);
    }
    if (settled)
    {
        BuildList(record);
    }
    else
    {
        GetNeighbors(record);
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

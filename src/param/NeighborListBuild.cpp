#include "param/NeighborListBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "param/GeodesicParameterizer.h"
#include "param/NearTree.h"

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

/// Mean cell shares (records in a record's cell) beyond which the tree builds the lists faster
/// than the walks of the neighbour grid or the gathers of the finer grid, which read the 27
/// cells around a record. Timed on many small fans for the first (the walks win up to about
/// 30) and on the bunny with one far vertex for the second (the gathers win up to about 90).
/// On the shared meshes the finer grid's share is 15 to 26, and the neighbour grid's is 9 on
/// fandisk, the one whose edges are all too near the longest for a finer grid.
constexpr double CROWDED_CELLS = 32.0;
constexpr double CROWDED_FINE_CELLS = 96.0;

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

bool GeodesicParameterizer::SearchTree(const ParamVertex& record, NearTree& tree, double limit)
{
    nearestCount = 0;
    if (tree.nodes.empty())
    {
        return true;
    }
    const Wm4::Vector3f& p = record.position;
    const double px = p.x, py = p.y, pz = p.z;
    int found = 0;
    bool haveLow = false;
    CellKey low{0, 0, 0};
    // NOTE: a record below 0.98 r^2 lies strictly inside the box the neighbour grid walks, so
    // its cell is walked. A farther one can pass the test (r^2 rounds up to float) from just
    // beyond the box, whose ends are rounded to float too, and a cell border can lie between:
    // it counts only if its cell is one the walk names.
    const double radius = neighborRadius;
    const double inside = 0.98 * radius * radius;
    bool haveRange = false;
    CellKey rangeLow{0, 0, 0};
    std::uint32_t rangeCount[3] = {0, 0, 0};
    auto walked = [&](const ParamVertex& q)
    {
        const CellKey key = grid.CellOf(q.position);
        return std::uint32_t(key.x) - std::uint32_t(rangeLow.x) < rangeCount[0] &&
               std::uint32_t(key.y) - std::uint32_t(rangeLow.y) < rangeCount[1] &&
               std::uint32_t(key.z) - std::uint32_t(rangeLow.z) < rangeCount[2];
    };
    // Once 15 are found: the 15th's squared distance, and the float after it as a bound on
    // boxes. Beyond that float a candidate rounds above the 15th and cannot take or tie its
    // place.
    float worst = std::numeric_limits<float>::infinity();
    double beyond = std::numeric_limits<double>::infinity();
    tree.pending.clear();
    tree.pending.emplace_back(0u, tree.SquaredDistanceTo(tree.nodes[0], px, py, pz));
    while (!tree.pending.empty())
    {
        const std::uint32_t index = tree.pending.back().first;
        // NOTE: evaluated alike, with every step rounding monotonically, a box's squared
        // distance never exceeds that of a point in it; the margin keeps it so should a
        // compiler contract the two differently.
        const double lower = tree.pending.back().second * (1.0 - 0x1p-40);
        tree.pending.pop_back();
        if (lower >= limit || lower > beyond)
        {
            continue;
        }
        const NearTree::Node& node = tree.nodes[index];
        if (node.child == 0)
        {
            for (std::uint32_t k = node.begin; k < node.end; ++k)
            {
                const Wm4::Vector3f& position = tree.points[k].position;
                const double dx = double(position.x) - px;
                const double dy = double(position.y) - py;
                const double dz = double(position.z) - pz;
                const double squared = dx * dx + dy * dy + dz * dz;
                if (!(squared < limit) || float(squared) > worst)
                {
                    continue;
                }
                ParamVertex& q = *tree.points[k].vertex;
                if (&q == &record)
                {
                    continue;
                }
                if (squared >= inside)
                {
                    if (!haveRange)
                    {
                        rangeLow =
                            GridRangeIterator::RangeCells(grid, p, neighborRadius, rangeCount);
                        // The tie order of OfferNear counts from the same corner.
                        low = rangeLow;
                        haveLow = true;
                        // A box of the radius spans two to four cells of the radius per
                        // axis; were it ever wider, the walk's own order would decide.
                        for (const std::uint32_t n : rangeCount)
                        {
                            if (n == 0 || n > 64)
                            {
                                nearestCount = 0;
                                return false;
                            }
                        }
                        haveRange = true;
                    }
                    if (!walked(q))
                    {
                        continue;
                    }
                }
                OfferNear(q, squared, p, found, haveLow, low);
                if (found == MAX_NEIGHBORS && nearest[MAX_NEIGHBORS - 1].squaredDistance < worst)
                {
                    worst = nearest[MAX_NEIGHBORS - 1].squaredDistance;
                    beyond = double(std::nextafter(worst, std::numeric_limits<float>::infinity()));
                }
            }
            continue;
        }
        const double first = tree.SquaredDistanceTo(tree.nodes[node.child], px, py, pz);
        const double second = tree.SquaredDistanceTo(tree.nodes[node.child + 1], px, py, pz);
        // The nearer half is taken first: it settles the 15 soonest.
        if (first <= second)
        {
            tree.pending.emplace_back(node.child + 1, second);
            tree.pending.emplace_back(node.child, first);
        }
        else
        {
            tree.pending.emplace_back(node.child, first);
            tree.pending.emplace_back(node.child + 1, second);
        }
    }
    nearestCount = found;
    return true;
}

void GeodesicParameterizer::BuildAllListsByTree(double limit)
{
    NearTree tree;
    tree.Build(records);
    // In the tree's order, so that the lists of records near each other lie side by side.
    for (const NearTree::Point& point : tree.points)
    {
        ParamVertex& record = *point.vertex;
        if (SearchTree(record, tree, limit))
        {
            BuildList(record);
        }
        else
        {
            GetNeighbors(record);
        }
    }
    // The records the tree leaves out: whatever the walk around them returns.
    const unsigned int count = unsigned(records.GetCount());
    for (unsigned int i = 0; i < count; ++i)
    {
        ParamVertex& record = *records.ElementAt(i);
        const Wm4::Vector3f& p = record.position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        {
            GetNeighbors(record);
        }
    }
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
    // The cells around a record can hold hundreds or all of the records: a fan's spokes make
    // the average edge too long for a finer grid, and one far record makes it long enough to
    // put a whole surface in a few fine cells. The tree's search does not depend on the cells.
    // NOTE: an infinite squared radius bounds no search of the tree, so that case is left to
    // the walks.
    const double limit = double(neighborRadius * neighborRadius);
    const bool crowded = useFine ? fineGrid.GetMeanCellShare() > CROWDED_FINE_CELLS
                                 : grid.GetMeanCellShare() > CROWDED_CELLS;
    if (crowded && neighborRadius > 0.0f && std::isfinite(limit))
    {
        BuildAllListsByTree(limit);
        return;
    }
    if (!useFine)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            GetNeighbors(*records.ElementAt(i));
        }
        return;
    }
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

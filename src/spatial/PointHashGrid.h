#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kit/Vector3.h"
#include "mesh/FreeListPool.h"

class ParamVertex;

/// Integer cell coordinates, ordered lexicographically by x, then y, then z (signed).
struct CellKey
{
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;

    bool operator==(const CellKey& other) const
    {
        return x == other.x && y == other.y && z == other.z;
    }
    bool operator!=(const CellKey& other) const { return !(*this == other); }
    bool operator<(const CellKey& other) const
    {
        if (x != other.x)
        {
            return x < other.x;
        }
        if (y != other.y)
        {
            return y < other.y;
        }
        return z < other.z;
    }
};

/// One occupied cell: its key and its items in insertion order. The positions are kept beside
/// the items so that a range query filters by distance without touching the records.
struct GridCell
{
    CellKey key;
    std::vector<ParamVertex*> items;
    std::vector<Wm4::Vector3f> positions;
};

/// Buckets record references by position into cubic cells of one edge length. Only occupied
/// cells exist, so memory follows the number of items, not the extent of the points.
class PointHashGrid
{
public:
    PointHashGrid();
    ~PointHashGrid();

    PointHashGrid(const PointHashGrid&) = delete;
    PointHashGrid& operator=(const PointHashGrid&) = delete;

    /// Empties the grid (cells return to their pool with their storage) and sets its geometry.
    void Reset(const Wm4::Vector3f& gridOrigin, float gridCellSize);

    /// The cell holding position: floor((position - origin) / cell size) per axis, evaluated in
    /// double precision and wrapped to 32 bits; 0 on an axis whose quotient is not finite or
    /// lies outside the 64-bit range.
    CellKey CellOf(const Wm4::Vector3f& position) const
    {
        return KeyOf(position, origin, cellSize);
    }
    /// CellOf for a grid of the given origin and cell size.
    static CellKey KeyOf(const Wm4::Vector3f& position, const Wm4::Vector3f& gridOrigin,
                         float gridCellSize);
    /// Spreads neighbouring keys (which differ in their low bits only) over every bit.
    static std::size_t Hash(const CellKey& key)
    {
        std::uint64_t h = (std::uint64_t(std::uint32_t(key.x)) << 32) ^ std::uint32_t(key.y);
        h ^= std::uint64_t(std::uint32_t(key.z)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return std::size_t(h);
    }

    /// Appends item to the cell of position; the same item inserted twice is listed twice.
    void Insert(ParamVertex& item, const Wm4::Vector3f& position);

    /// The cell under key, or null when no item was inserted there since the last reset.
    const GridCell* Find(const CellKey& key) const
    {
        if (slots.empty())
        {
            return nullptr;
        }
        for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = slots[i];
            if (slot.cell == nullptr || slot.key == key)
            {
                return slot.cell;
            }
        }
    }

    /// The mean over the items of the number of items in their cell, the item counted: what a
    /// range query around an item reads, over the 27 cells it spans. 0 without items.
    double GetMeanCellShare() const;

    const Wm4::Vector3f& GetOrigin() const { return origin; }
    float GetCellSize() const { return cellSize; }
    int GetCellCount() const { return cellCount; }
    const FreeListPool<GridCell>& GetCellPool() const { return cellPool; }

private:
    struct Slot
    {
        CellKey key;
        GridCell* cell;
    };
    void Grow();

    Wm4::Vector3f origin;
    float cellSize;
    // Open-addressing table of the occupied cells (linear probing, at most half full); a
    // range walk names its cells itself, so the table's order never shows.
    std::vector<Slot> slots;
    std::size_t mask;
    int cellCount;
    FreeListPool<GridCell> cellPool;
};

/// Walks the items of the cells that cover the box [centre - radius, centre + radius]: cells
/// with x varying fastest, then y, then z; items of a cell in insertion order. Items outside the
/// box are returned too; the caller filters them. Must not live across a reset or an insertion.
class GridRangeIterator
{
public:
    GridRangeIterator(const PointHashGrid& walked, const Wm4::Vector3f& centre, float radius)
        : grid(walked), cell(nullptr), count(0), position(0), index(0)
    {
        std::uint32_t extents[3];
        lowCorner = RangeCells(grid, centre, radius, extents);
        nx = extents[0];
        ny = extents[1];
        nz = extents[2];
        total = nz * ny * nx;
        Seek();
    }

    /// The first cell of the range around centre and its number of cells along x, y and z.
    static CellKey RangeCells(const PointHashGrid& grid, const Wm4::Vector3f& centre, float radius,
                              std::uint32_t (&extents)[3])
    {
        const CellKey low = grid.CellOf(RangeLow(centre, radius));
        const CellKey high = grid.CellOf(RangeHigh(centre, radius));
        // NOTE: extents are formed modulo 2^32 so a range across the wrap point stays small.
        extents[0] = std::uint32_t(high.x) - std::uint32_t(low.x) + 1u;
        extents[1] = std::uint32_t(high.y) - std::uint32_t(low.y) + 1u;
        extents[2] = std::uint32_t(high.z) - std::uint32_t(low.z) + 1u;
        return low;
    }

    /// The corners of the box walked: centre -/+ radius in single precision. NOTE: an end that
    /// overflowed to infinity would fall into cell 0 on that axis (its quotient is not finite)
    /// and stretch the range over about 2^32 cells, so where centre and radius are finite it is
    /// kept within the largest float: every item lies within it, so clamping misses none. Where
    /// the centre or the radius is not finite, both ends stay as they are and fall into cell 0,
    /// so the range is one cell on that axis: no finite distance lies between such a centre and
    /// any item, and with an infinite radius as cell size every item is in cell 0.
    static Wm4::Vector3f RangeLow(const Wm4::Vector3f& centre, float radius)
    {
        return Wm4::Vector3f(RangeEnd(centre.x, -radius), RangeEnd(centre.y, -radius),
                             RangeEnd(centre.z, -radius));
    }
    static Wm4::Vector3f RangeHigh(const Wm4::Vector3f& centre, float radius)
    {
        return Wm4::Vector3f(RangeEnd(centre.x, radius), RangeEnd(centre.y, radius),
                             RangeEnd(centre.z, radius));
    }

    bool AtEnd() const { return index == total; }
    /// Number of cells the range names, walked or skipped (modulo 2^32).
    std::uint32_t GetRangeCellCount() const { return total; }
    ParamVertex& Current() const { return *cell->items[position]; }
    /// The inserted position of the current item.
    const Wm4::Vector3f& CurrentPosition() const { return cell->positions[position]; }

    void Advance()
    {
        ++position;
        if (position < count)
        {
            return;
        }
        ++index;
        cell = nullptr;
        Seek();
    }

private:
    static float RangeEnd(float centre, float offset)
    {
        const float end = centre + offset;
        if (!std::isfinite(centre) || !std::isfinite(offset))
        {
            return end;
        }
        const float largest = std::numeric_limits<float>::max();
        return std::min(std::max(end, -largest), largest);
    }

    void Seek()
    {
        // NOTE: unsigned throughout, so that a range of 2^31 cells or more counts on modulo 2^32
        // instead of overflowing; a nonzero total has a nonzero layer and nx.
        while (index != total)
        {
            const std::uint32_t layer = nx * ny;
            const std::uint32_t inLayer = index % layer;
            const CellKey key{std::int32_t(std::uint32_t(lowCorner.x) + inLayer % nx),
                              std::int32_t(std::uint32_t(lowCorner.y) + inLayer / nx),
                              std::int32_t(std::uint32_t(lowCorner.z) + index / layer)};
            const GridCell* found = grid.Find(key);
            if (found != nullptr && !found->items.empty())
            {
                cell = found;
                count = int(found->items.size());
                position = 0;
                return;
            }
            ++index;
        }
    }

    const PointHashGrid& grid;
    const GridCell* cell;
    int count;
    int position;
    CellKey lowCorner;
    std::uint32_t nx;
    std::uint32_t ny;
    std::uint32_t nz;
    std::uint32_t index;
    std::uint32_t total;
};

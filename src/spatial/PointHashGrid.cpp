/*
 * Maps positions to integer cells and keeps the occupied cells in a power-of-two probe table whose
 * slots point into a pool. Reset fixes the origin and cell size that later inserts use to form
 * keys. Insert finds or creates the cell of a key, and Grow moves only the slots, so cells stay
 * where they are.
 */
#include "spatial/PointHashGrid.h"

#include <algorithm>
#include <cmath>

namespace
{

std::int32_t CellCoordinate(float position, float origin, float cellSize)
{
    const double q = (double(position) - double(origin)) / double(cellSize);
    if (!std::isfinite(q))
    {
        return 0;
    }
    // Floor, not truncation: a quotient of -0.5 belongs to cell -1, while truncating would make
    // cell 0 twice as wide.
    const double f = std::floor(q);
    // NOTE: 2^63 is exactly representable; anything at or beyond it has no 64-bit value.
    if (f < -9223372036854775808.0 || f >= 9223372036854775808.0)
    {
        return 0;
    }
    // Keeps the low 32 bits: -1 stays -1, but 4294967296 becomes 0, so distant positions can share
    // a cell.
    return std::int32_t(std::uint32_t(std::uint64_t(std::int64_t(f))));
}

}  // namespace

PointHashGrid::PointHashGrid() : cellSize(0.0f), mask(0), cellCount(0) {}

PointHashGrid::~PointHashGrid() = default;

void PointHashGrid::Reset(const Wm4::Vector3f& gridOrigin, float gridCellSize)
{
    origin = gridOrigin;
    cellSize = gridCellSize;
    // The table keeps its size, so mask stays valid.
    std::fill(slots.begin(), slots.end(), Slot{CellKey{0, 0, 0}, nullptr});
    cellCount = 0;
    cellPool.Reset();
}

CellKey PointHashGrid::KeyOf(const Wm4::Vector3f& position, const Wm4::Vector3f& gridOrigin,
                             float gridCellSize)
{
    return CellKey{CellCoordinate(position.x, gridOrigin.x, gridCellSize),
                   CellCoordinate(position.y, gridOrigin.y, gridCellSize),
                   CellCoordinate(position.z, gridOrigin.z, gridCellSize)};
}

void PointHashGrid::Insert(ParamVertex& item, const Wm4::Vector3f& position)
{
    const CellKey key = CellOf(position);
    // Growing comes before the probe because it changes mask. At most half the slots fill, so
    // every probe meets an empty one; with 32 slots, an insert that finds 16 cells grows the
    // table.
    if (2 * std::size_t(cellCount + 1) > slots.size())
    {
        Grow();
    }
    std::size_t i = Hash(key) & mask;
    while (slots[i].cell != nullptr && slots[i].key != key)
    {
        i = (i + 1) & mask;
    }
    GridCell* cell = slots[i].cell;
    if (cell == nullptr)
    {
        cell = &cellPool.Allocate();
        // A reused cell may still hold items from before the reset.
        cell->items.clear();
        cell->positions.clear();
        cell->key = key;
        slots[i] = Slot{key, cell};
        ++cellCount;
    }
    cell->items.push_back(&item);
    cell->positions.push_back(position);
}

double PointHashGrid::GetMeanCellShare() const
{
    // Every cell handed out since the reset is in use: the grid never gives one back alone.
    const ChunkPool<GridCell>& cells = cellPool.GetPool();
    double items = 0.0, sum = 0.0;
    for (int c = 0; c < cells.GetCount(); ++c)
    {
        const double inCell = double(cells.ElementAt(unsigned(c)).items.size());
        items += inCell;
        sum += inCell * inCell;
    }
    // Cells of 3 and 1 items give (9 + 1) / 4 = 2.5.
    return items == 0.0 ? 0.0 : sum / items;
}

void PointHashGrid::Grow()
{
    std::vector<Slot> old(slots.size() < 16 ? 32 : slots.size() * 2,
                          Slot{CellKey{0, 0, 0}, nullptr});
    old.swap(slots);
    mask = slots.size() - 1;
    for (const Slot& slot : old)
    {
        if (slot.cell == nullptr)
        {
            continue;
        }
        // Keys in the old table are distinct, so the first empty slot will do without comparing
        // keys.
        std::size_t i = Hash(slot.key) & mask;
        while (slots[i].cell != nullptr)
        {
            i = (i + 1) & mask;
        }
        slots[i] = slot;
    }
}

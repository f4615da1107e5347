#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "param/ParamVertex.h"
#include "spatial/PointHashGrid.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// CellKey; inside the unnamed namespace below it would not be picked up.
void PrintTo(const CellKey& key, std::ostream* out)
{
    *out << "(" << key.x << ", " << key.y << ", " << key.z << ")";
}

namespace
{

// Records the items in the order the iterator yields them, keeping repeats. The pointers refer to
// the caller's ParamVertex objects, which must outlive the result.
std::vector<ParamVertex*> Walk(const PointHashGrid& grid, const Wm4::Vector3f& centre, float radius)
{
    std::vector<ParamVertex*> items;
    for (GridRangeIterator it(grid, centre, radius); !it.AtEnd(); it.Advance())
    {
        items.push_back(&it.Current());
    }
    return items;
}

TEST(PointHashGridTest, CellOfFloorsTowardsNegativeInfinity)
{
    PointHashGrid grid;
    // Origin and size are exact in binary, so the border row is free of rounding: (1.5 - 1) / 0.5
    // is exactly 1.
    grid.Reset(Wm4::Vector3f(1.0f, 2.0f, 3.0f), 0.5f);
    struct Case
    {
        const char* name;
        Wm4::Vector3f position;
        CellKey expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked by hand as floor((p - origin) / 0.5): 0.75 gives -0.5 and so cell -1, where
    // truncation would give 0; 2.6 on y gives 1.2 and so cell 1, unaffected by the NaN on either
    // side. 1e30 gives 2e30, which no 64-bit integer holds, and is expected in cell 0.
    const Case cases[] = {
        {"origin", Wm4::Vector3f(1.0f, 2.0f, 3.0f), CellKey{0, 0, 0}},
        {"on a border belongs to the upper cell", Wm4::Vector3f(1.5f, 3.0f, 4.5f),
         CellKey{1, 2, 3}},
        {"half a cell below the origin", Wm4::Vector3f(0.75f, 1.75f, 2.75f), CellKey{-1, -1, -1}},
        {"not a number", Wm4::Vector3f(nan, 2.6f, nan), CellKey{0, 1, 0}},
        // (2^31 - 1) / 0.5 = 2^32 - 2 cells, which wraps to -2.
        {"beyond 2^31 cells wraps", Wm4::Vector3f(2147483648.0f, 2.0f, 3.0f), CellKey{-2, 0, 0}},
        {"beyond the 64-bit range", Wm4::Vector3f(1e30f, 2.0f, -1e30f), CellKey{0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid.CellOf(c.position), c.expected);
    }
}

TEST(PointHashGridTest, RangeVisitsCellsXFastestThenYAndItemsInInsertionOrder)
{
    // Cells of a 2 x 2 x 1 range, labelled by insertion:
    //   y1 | c d |
    //   y0 | a b |   (a inserted twice, b and b2 share a position; the cell at y1 x1 is empty)
    //        x0 x1
    PointHashGrid grid;
    grid.Reset(Wm4::Vector3f::ZERO, 1.0f);
    ParamVertex a, b, b2, c;
    // c goes in first yet is expected last: cell order outranks insertion order, which decides
    // only within one cell.
    grid.Insert(c, Wm4::Vector3f(0.5f, 1.5f, 0.5f));
    grid.Insert(b, Wm4::Vector3f(1.5f, 0.5f, 0.5f));
    grid.Insert(a, Wm4::Vector3f(0.5f, 0.5f, 0.5f));
    grid.Insert(b2, Wm4::Vector3f(1.5f, 0.5f, 0.5f));
    grid.Insert(a, Wm4::Vector3f(0.5f, 0.5f, 0.5f));
    const std::vector<ParamVertex*> expected{&a, &a, &b, &b2, &c};
    // The box runs from 0.6 to 1.4 on x and y and from 0.1 to 0.9 on z, so it touches cells 0 and
    // 1 on the first two axes and cell 0 on the third.
    EXPECT_EQ(Walk(grid, Wm4::Vector3f(1.0f, 1.0f, 0.5f), 0.4f), expected);
}

TEST(PointHashGridTest, EmptyRangesEndAtOnce)
{
    PointHashGrid grid;
    grid.Reset(Wm4::Vector3f::ZERO, 1.0f);
    EXPECT_TRUE(Walk(grid, Wm4::Vector3f::ZERO, 1.0f).empty());
    ParamVertex a;
    grid.Insert(a, Wm4::Vector3f::ZERO);
    // The box covers cells 9 to 11 on x while a sits in cell 0, so the grid holds an item but none
    // in range.
    EXPECT_TRUE(Walk(grid, Wm4::Vector3f(10.0f, 0.0f, 0.0f), 1.0f).empty());
}

TEST(PointHashGridTest, ResetForgetsItemsAndReusedCellsStartEmpty)
{
    PointHashGrid grid;
    grid.Reset(Wm4::Vector3f::ZERO, 1.0f);
    ParamVertex a, b;
    grid.Insert(a, Wm4::Vector3f(0.5f, 0.5f, 0.5f));
    grid.Reset(Wm4::Vector3f::ZERO, 1.0f);
    EXPECT_TRUE(Walk(grid, Wm4::Vector3f(0.5f, 0.5f, 0.5f), 0.1f).empty());
    grid.Insert(b, Wm4::Vector3f(5.5f, 0.5f, 0.5f));
    // The cell that held a must have been given back by the second Reset; otherwise the count
    // would be 2.
    EXPECT_EQ(grid.GetCellPool().GetCount(), 1);
    EXPECT_EQ(Walk(grid, Wm4::Vector3f(5.5f, 0.5f, 0.5f), 0.1f), std::vector<ParamVertex*>{&b});
    EXPECT_TRUE(Walk(grid, Wm4::Vector3f(0.5f, 0.5f, 0.5f), 0.1f).empty());
}

TEST(PointHashGridTest, CellSizeZeroPutsEverythingInOneCell)
{
    PointHashGrid grid;
    // Dividing by a size of 0 gives infinities for a and 0 / 0 for b. Neither may scatter the
    // items, so a query elsewhere with radius 0 still finds both.
    grid.Reset(Wm4::Vector3f(1.0f, 1.0f, 1.0f), 0.0f);
    ParamVertex a, b;
    grid.Insert(a, Wm4::Vector3f(-3.0f, 0.0f, 9.0f));
    grid.Insert(b, Wm4::Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(grid.CellOf(Wm4::Vector3f(-3.0f, 0.0f, 9.0f)), (CellKey{0, 0, 0}));
    EXPECT_EQ(Walk(grid, Wm4::Vector3f(7.0f, 7.0f, 7.0f), 0.0f),
              (std::vector<ParamVertex*>{&a, &b}));
}

TEST(PointHashGridTest, RangeAcrossTheWrapPointKeepsItsSmallExtent)
{
    // Cell 2^31 - 1 and cell -2^31 are neighbours modulo 2^32.
    PointHashGrid grid;
    grid.Reset(Wm4::Vector3f::ZERO, 1.0f / 1024.0f);
    // This is 2^21, exact in a float; divided by the cell size 2^-10 it is 2^31, one past the
    // largest int, and so wraps to the smallest.
    const float edge = 2147483648.0f / 1024.0f;
    ParamVertex below, above;
    grid.Insert(below, Wm4::Vector3f(edge - 0.5f / 1024.0f, 0.0f, 0.0f));
    grid.Insert(above, Wm4::Vector3f(edge, 0.0f, 0.0f));
    EXPECT_EQ(grid.CellOf(Wm4::Vector3f(edge, 0.0f, 0.0f)).x, std::numeric_limits<int>::min());
    EXPECT_EQ(Walk(grid, Wm4::Vector3f(edge, 0.0f, 0.0f), 1.0f / 1024.0f),
              (std::vector<ParamVertex*>{&below, &above}));
}

// Cells of 1e37 from the origin: the largest float, 3.4028235e38, lies in cell 34, its negative
// in cell -35, and a box of radius 1e37 around 3.38e38 (or its negative) has an end that
// overflows to infinity.
TEST(PointHashGridTest, RangePastTheLargestFloatStopsAtItsCell)
{
    for (const float sign : {1.0f, -1.0f})
    {
        SCOPED_TRACE(sign);
        PointHashGrid grid;
        grid.Reset(Wm4::Vector3f::ZERO, 1e37f);
        ParamVertex inner, outer, far;
        grid.Insert(inner, Wm4::Vector3f(sign * 3.35e38f, 0.0f, 0.0f));   // cell 33 or -34
        grid.Insert(outer, Wm4::Vector3f(sign * 3.402e38f, 0.0f, 0.0f));  // cell 34 or -35
        grid.Insert(far, Wm4::Vector3f(0.0f, 0.0f, 0.0f));
        const Wm4::Vector3f centre(sign * 3.38e38f, 0.0f, 0.0f);
        const GridRangeIterator it(grid, centre, 1e37f);
        // Cells 32 to 34 (or -35 to -33) along x; -1 to 1 along y and z, since an end on a
        // cell border belongs to the upper cell.
        EXPECT_EQ(it.GetRangeCellCount(), 27u);
        const std::vector<ParamVertex*> expected = sign > 0.0f
                                                       ? std::vector<ParamVertex*>{&inner, &outer}
                                                       : std::vector<ParamVertex*>{&outer, &inner};
        EXPECT_EQ(Walk(grid, centre, 1e37f), expected);
    }
}

// Where the centre or the radius is not finite, that axis of the range is cell 0 alone: no
// item lies at a finite distance from such a centre, and an infinite radius as the cell size
// puts every item in cell 0. Clamping one end to the largest float instead, against the other
// end in cell 0, would name billions of cells.
TEST(PointHashGridTest, RangeWithANonFiniteEndIsOneCellOnThatAxis)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PointHashGrid grid;
    grid.Reset(Wm4::Vector3f::ZERO, 1e20f);
    ParamVertex inCellZero, belowIt;
    grid.Insert(inCellZero, Wm4::Vector3f(0.5e20f, 0.0f, 0.0f));
    grid.Insert(belowIt, Wm4::Vector3f(-0.5e20f, 0.0f, 0.0f));
    struct Case
    {
        const char* name;
        Wm4::Vector3f centre;
        float radius;
        std::uint32_t cells;
    };
    // A finite axis around 0 with radius 1e20 spans cells -1 to 1.
    const Case cases[] = {
        {"x at minus infinity", Wm4::Vector3f(-inf, 0.0f, 0.0f), 1e20f, 9},
        {"x at infinity", Wm4::Vector3f(inf, 0.0f, 0.0f), 1e20f, 9},
        {"x not a number", Wm4::Vector3f(nan, 0.0f, 0.0f), 1e20f, 9},
        {"every axis infinite", Wm4::Vector3f(-inf, inf, -inf), 1e20f, 1},
        {"infinite radius", Wm4::Vector3f::ZERO, inf, 1},
        {"radius not a number", Wm4::Vector3f::ZERO, nan, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GridRangeIterator it(grid, c.centre, c.radius);
        EXPECT_EQ(it.GetRangeCellCount(), c.cells);
        EXPECT_EQ(Walk(grid, c.centre, c.radius), std::vector<ParamVertex*>{&inCellZero});
    }
}

// Against brute force: every item inside the query box is returned exactly once, in the order
// of an ordered map walked over the named cells.
TEST(PointHashGridTest, MatchesBruteForceOnRandomPoints)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    // Sized once and not grown afterwards, because the grid, the map and the expected lists hold
    // pointers into it.
    std::vector<ParamVertex> items(3000);
    std::vector<Wm4::Vector3f> positions;
    PointHashGrid grid;
    const float size = 0.3f;
    grid.Reset(Wm4::Vector3f(0.1f, -0.2f, 0.05f), size);
    std::map<CellKey, std::vector<ParamVertex*>> cells;
    for (ParamVertex& item : items)
    {
        const Wm4::Vector3f p(coordinate(random), coordinate(random), coordinate(random));
        positions.push_back(p);
        grid.Insert(item, p);
        cells[grid.CellOf(p)].push_back(&item);
    }
    for (int query = 0; query < 200; ++query)
    {
        const Wm4::Vector3f c(coordinate(random), coordinate(random), coordinate(random));
        // Half the queries use a box two cells wide, the others one 1.4 cells wide, so the ends
        // fall differently against the cell borders.
        const float radius = query % 2 == 0 ? size : 0.7f * size;
        const CellKey low = grid.CellOf(Wm4::Vector3f(c.x - radius, c.y - radius, c.z - radius));
        const CellKey high = grid.CellOf(Wm4::Vector3f(c.x + radius, c.y + radius, c.z + radius));
        std::vector<ParamVertex*> expected;
        // The loops, not the map's own ordering, set the expected order. Plain signed bounds
        // suffice because the coordinates keep the range within ten cells of the origin, far from
        // the wrap.
        for (int z = low.z; z <= high.z; ++z)
            for (int y = low.y; y <= high.y; ++y)
                for (int x = low.x; x <= high.x; ++x)
                {
                    auto found = cells.find(CellKey{x, y, z});
                    if (found != cells.end())
                        expected.insert(expected.end(), found->second.begin(), found->second.end());
                }
        const std::vector<ParamVertex*> got = Walk(grid, c, radius);
        ASSERT_EQ(got, expected) << "query " << query;
        // The expected list relies on the grid's own CellOf, so a mistake there could pass the
        // comparison above. This check uses the stored positions alone.
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const Wm4::Vector3f& p = positions[i];
            if (std::fabs(p.x - c.x) <= radius && std::fabs(p.y - c.y) <= radius &&
                std::fabs(p.z - c.z) <= radius)
            {
                ASSERT_NE(std::find(got.begin(), got.end(), &items[i]), got.end());
            }
        }
    }
}

}  // namespace

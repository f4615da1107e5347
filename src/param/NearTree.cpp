/*
 * Copies the finite records into one array and grows a tree of boxes over it, from a root that
 * spans them all. Each split reorders its own range in place, so a node needs only two indices to
 * name its points. With no finite record, both arrays stay empty.
 */
#include "param/NearTree.h"

#include <algorithm>
#include <cmath>

void NearTree::Build(const ChunkPool<ParamVertex*>& records)
{
    points.clear();
    nodes.clear();
    const unsigned int count = unsigned(records.GetCount());
    for (unsigned int i = 0; i < count; ++i)
    {
        ParamVertex* r = records.ElementAt(i);
        const Wm4::Vector3f& p = r->position;
        // A NaN coordinate would also break the strict ordering that the median selection in Split
        // needs.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
        {
            points.push_back(Point{p, r});
        }
    }
    if (points.empty())
    {
        return;
    }
    // Every leaf but a lone root keeps at least half of LEAF_SIZE points: that bounds the nodes.
    nodes.reserve(4 * points.size() / LEAF_SIZE + 1);
    nodes.push_back(
        Node{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0, std::uint32_t(points.size()), 0});
    Split(0);
}

void NearTree::Split(std::uint32_t index)
{
    const std::uint32_t begin = nodes[index].begin, end = nodes[index].end;
    float low[3], high[3];
    for (int k = 0; k < 3; ++k)
    {
        // The range is never empty: the root has a point, and only ranges above LEAF_SIZE are
        // halved.
        low[k] = high[k] = points[begin].position[k];
    }
    for (std::uint32_t i = begin + 1; i < end; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], points[i].position[k]);
            high[k] = std::max(high[k], points[i].position[k]);
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        nodes[index].low[k] = low[k];
        nodes[index].high[k] = high[k];
    }
    if (end - begin <= LEAF_SIZE)
    {
        return;
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
    {
        // In double, the difference of two huge finite floats cannot overflow to infinity.
        if (double(high[k]) - low[k] > double(high[axis]) - low[axis])
        {
            axis = k;
        }
    }
    // NOTE: the split goes by count, not by coordinate, so coincident points still halve and
    // the depth stays near log2 of the count.
    const std::uint32_t middle = begin + (end - begin) / 2;
    // Only this node's range is permuted, so the boxes and ranges of its ancestors stay true.
    std::nth_element(points.begin() + begin, points.begin() + middle, points.begin() + end,
                     [axis](const Point& a, const Point& b)
                     { return a.position[axis] < b.position[axis]; });
    const std::uint32_t child = std::uint32_t(nodes.size());
    // The root holds index 0, so a child index is never 0 and 0 can mark a leaf.
    nodes[index].child = child;
    // 17 points from begin 0 give middle 8: halves of 8 and 9, both leaves.
    nodes.push_back(Node{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, begin, middle, 0});
    nodes.push_back(Node{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, middle, end, 0});
    Split(child);
    Split(child + 1);
}

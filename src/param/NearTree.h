#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kit/Vector3.h"
#include "mesh/ChunkPool.h"
#include "param/ParamVertex.h"

/// A read-only kd-tree of the records for the list build: each node's box is split at the
/// median of its widest side, down to a few records per leaf, so a nearest search reads the
/// records around its point however far the others spread or however unevenly they lie.
class NearTree
{
public:
    struct Point
    {
        Wm4::Vector3f position;
        ParamVertex* vertex;
    };

    /// The tight box of the points [begin, end); a leaf when child is 0, else its halves are
    /// nodes child and child + 1.
    struct Node
    {
        float low[3];
        float high[3];
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t child;
    };

    /// Most points a leaf holds.
    static constexpr std::uint32_t LEAF_SIZE = 16;

    /// Every record at a finite position; the others are left out, since no distance to them
    /// passes a radius test. Points end in leaf order, so neighbouring points lie side by side.
    void Build(const ChunkPool<ParamVertex*>& records);

    /// Squared distance in double precision from (px, py, pz) to the node's box: 0 inside.
    double SquaredDistanceTo(const Node& node, double px, double py, double pz) const
    {
        const double gx =
            std::max(std::max(double(node.low[0]) - px, px - double(node.high[0])), 0.0);
        const double gy =
            std::max(std::max(double(node.low[1]) - py, py - double(node.high[1])), 0.0);
        const double gz =
            std::max(std::max(double(node.low[2]) - pz, pz - double(node.high[2])), 0.0);
        return gx * gx + gy * gy + gz * gz;
    }

    std::vector<Point> points;
    std::vector<Node> nodes;
    /// Scratch of one search: nodes still to visit with their squared distances.
    std::vector<std::pair<std::uint32_t, double>> pending;

private:
    void Split(std::uint32_t node);
};

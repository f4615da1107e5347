#pragma once

#include <cstdint>

/// A caller-owned cursor over the triangles or the edges of one vertex. The caller sets vertex;
/// the mesh's Begin and Next operations manage position (a list node widened to 64 bits, or
/// END_MARK). The vertex's list must not change during a walk.
struct NeighbourCursor
{
    /// InvalidID in the low 32 bits, zero above: no node address takes this value.
    static constexpr std::uint64_t END_MARK = 0xFFFFFFFFull;

    int vertex = -1;
    std::uint64_t position = END_MARK;
};

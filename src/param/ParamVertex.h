#pragma once

#include "geometry/LocalFrame.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"

class ParamVertex;

/// A record's place in the current propagation.
enum class VertexState : int
{
    Frozen = 0,
    Queued = 1,
    Unvisited = 2
};

/// A node of a cached neighbour list; the nodes belong to the generator's link pool.
struct NeighborLink
{
    ParamVertex* vertex;
    NeighborLink* next;
};

/// The generator's record of one mesh vertex (or of the seed point). It owns nothing: its list
/// nodes belong to the generator's link pool.
class ParamVertex
{
public:
    /// Zero position and normal, identity frame at the zero point, distance 0, no list, no
    /// parent, vertex -1, Unvisited.
    ParamVertex()
        : distance(0.0f),
          neighbors(nullptr),
          parent(nullptr),
          vertex(-1),
          state(VertexState::Unvisited),
          queueIndex(-1)
    {
    }
    virtual ~ParamVertex() = default;

    /// Distance 0, no list, vertex -1, Unvisited, no parent; position, normal, uv and frame
    /// keep what they held.
    virtual void Reset()
    {
        distance = 0.0f;
        neighbors = nullptr;
        vertex = -1;
        state = VertexState::Unvisited;
        parent = nullptr;
    }

    Wm4::Vector3f position;
    Wm4::Vector3f normal;
    /// Estimated geodesic distance from the seed; FLT_MAX marks a record not reached.
    float distance;
    Wm4::Vector2f uv;
    LocalFrame frame;
    NeighborLink* neighbors;
    ParamVertex* parent;
    int vertex;
    VertexState state;
    /// Position of the record's entry in the propagation queue while it is Queued.
    int queueIndex;
};

#pragma once

#include "geometry/LocalFrame.h"
#include "kit/Vector2.h"
#include "kit/Vector3.h"

class ParamVertex;

/// The turn from a parent's frame into the seed frame carried onto the parent's normal:
/// [[m, s], [-s, m]], m and s the cosine and sine of the angle.
struct TransportRotation
{
    float m;
    float s;
};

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
          queueIndex(-1),
          index(-1),
          transportStamp(0),
          transport{1.0f, 0.0f},
          uvSlot(nullptr)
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
    /// Position in the generator's register; ties of the neighbour search follow it.
    int index;
    /// The transport rotation of this record as a parent, valid while transportStamp matches
    /// the generator's computation number.
    unsigned int transportStamp;
    TransportRotation transport;
    /// Where the last WriteUVs stored this record's coordinates in the written UV set, or null
    /// when they are not stored there.
    Wm4::Vector2f* uvSlot;
};

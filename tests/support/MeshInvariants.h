#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "mesh/MeshIds.h"
#include "mesh/SlotVector.h"
#include "mesh/TriangleMesh.h"

/// Unordered vertex pairs, smaller id first.
using VertexPairSet = std::set<std::pair<int, int>>;

namespace mesh_invariants_detail
{

/// Checks a slot vector's bookkeeping: the live count, and a free list that starts at the free
/// head, follows complemented links, ends with FREE_LIST_END and holds every free slot once.
template <typename Record>
bool CheckSlots(const SlotVector<Record>& slots, const char* name, std::ostringstream& why)
{
    const int size = slots.GetSize();
    int live = 0;
    for (int id = 0; id < size; ++id)
    {
        live += SlotVector<Record>::IsLiveRef(slots[id].ref) ? 1 : 0;
    }
    if (live != slots.GetCount())
    {
        why << name << ": live count " << slots.GetCount() << " but " << live << " live slots";
        return false;
    }
    std::vector<bool> onList(size_t(size), false);
    int freeCount = 0;
    for (int id = slots.GetFreeHead(); id != FREE_LIST_END;)
    {
        if (id < 0 || id >= size || onList[size_t(id)] ||
            SlotVector<Record>::IsLiveRef(slots[id].ref))
        {
            why << name << ": free list reaches bad or repeated slot " << id;
            return false;
        }
        onList[size_t(id)] = true;
        ++freeCount;
        const int ref = slots[id].ref;
        if (ref != FREE_LIST_END && ref >= 0)
        {
            why << name << ": free slot " << id << " holds ref " << ref;
            return false;
        }
        id = ref == FREE_LIST_END ? FREE_LIST_END : ~ref;
    }
    if (freeCount + live != size)
    {
        why << name << ": " << live << " live and " << freeCount << " listed free slots of "
            << size;
        return false;
    }
    return true;
}

inline bool ListValues(const IndexListNode* head, int bound, std::vector<int>& values)
{
    values.clear();
    for (const IndexListNode* node = head; node != nullptr; node = node->next)
    {
        if (int(values.size()) > bound)
        {
            return false;
        }
        values.push_back(node->value);
    }
    return true;
}

/// The last node of a list that ListValues walked without a loop; null for an empty list.
inline const IndexListNode* LastNode(const IndexListNode* head)
{
    const IndexListNode* last = nullptr;
    for (const IndexListNode* node = head; node != nullptr; node = node->next)
    {
        last = node;
    }
    return last;
}

}  // namespace mesh_invariants_detail

/// Checks every consistency rule of a TriangleMesh's records:
/// - slot bookkeeping of the three vectors (live counts, free lists);
/// - each live triangle has three distinct live corners and ref 1;
/// - each live vertex has ref = 1 + its live triangles, and its triangle list holds exactly
///   those ids, once each; each of its two lists keeps its last node as its tail;
/// - each live edge has ref 1, vertex0 < vertex1, both ends live, is the only edge of its pair,
///   appears once in each end's edge list, and edge lists hold only live edges of their vertex;
/// - each edge records triangle0 (never InvalidID) and optionally a different triangle1, both
///   live triangles with that side;
/// - each triangle side whose pair is used by at most two live triangles has an edge that
///   records exactly those triangles.
/// The last rule does not hold for a pair that has carried more than two triangles at once
/// (its record keeps only two, and removals can then drop a triangle that is still there):
/// such pairs are exempt when they are in `overfullPairs`, or when more than two live
/// triangles use them now. Use as EXPECT_TRUE(CheckMeshInvariants(mesh)).
inline ::testing::AssertionResult CheckMeshInvariants(const TriangleMesh& mesh,
                                                      const VertexPairSet* overfullPairs = nullptr)
{
    using mesh_invariants_detail::CheckSlots;
    using mesh_invariants_detail::LastNode;
    using mesh_invariants_detail::ListValues;
    std::ostringstream why;
    const SlotVector<VertexRecord>& vertices = mesh.VertexRecords();
    const SlotVector<EdgeRecord>& edges = mesh.EdgeRecords();
    const SlotVector<TriangleRecord>& triangles = mesh.TriangleRecords();
    if (!CheckSlots(vertices, "vertices", why) || !CheckSlots(edges, "edges", why) ||
        !CheckSlots(triangles, "triangles", why))
    {
        return ::testing::AssertionFailure() << why.str();
    }
    if (mesh.GetVertexCount() != vertices.GetCount() ||
        mesh.GetTriangleCount() != triangles.GetCount() || mesh.GetEdgeCount() != edges.GetCount())
    {
        return ::testing::AssertionFailure() << "mesh counts differ from the slot counts";
    }

    // Actual use: the live triangles at each vertex and on each side pair.
    std::map<int, std::vector<int>> trianglesAt;
    std::map<std::pair<int, int>, std::vector<int>> trianglesOn;
    for (int t = 0; t < triangles.GetSize(); ++t)
    {
        const TriangleRecord& tri = triangles[t];
        if (!SlotVector<TriangleRecord>::IsLiveRef(tri.ref))
        {
            continue;
        }
        if (tri.ref != 1)
        {
            return ::testing::AssertionFailure() << "triangle " << t << " has ref " << tri.ref;
        }
        const int* c = tri.corners;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
        {
            return ::testing::AssertionFailure() << "triangle " << t << " repeats a corner";
        }
        for (int k = 0; k < 3; ++k)
        {
            if (!vertices.IsValid(c[k]))
            {
                return ::testing::AssertionFailure()
                       << "triangle " << t << " has dead corner " << c[k];
            }
            trianglesAt[c[k]].push_back(t);
            const int a = c[k], b = c[(k + 1) % 3];
            trianglesOn[{std::min(a, b), std::max(a, b)}].push_back(t);
        }
    }

    const int nodeBound = 3 * triangles.GetSize() + 2 * edges.GetSize() + 1;
    std::vector<int> values;
    std::map<std::pair<int, int>, int> edgeOfPair;
    std::map<int, int> edgeListHits;
    for (int v = 0; v < vertices.GetSize(); ++v)
    {
        const VertexRecord& vertex = vertices[v];
        if (!SlotVector<VertexRecord>::IsLiveRef(vertex.ref))
        {
            continue;
        }
        if (vertex.links == nullptr)
        {
            return ::testing::AssertionFailure() << "vertex " << v << " has no links";
        }
        std::vector<int> expected = trianglesAt[v];
        if (vertex.ref != 1 + int(expected.size()))
        {
            return ::testing::AssertionFailure() << "vertex " << v << " has ref " << vertex.ref
                                                 << " for " << expected.size() << " triangles";
        }
        if (!ListValues(vertex.links->triangleList, nodeBound, values))
        {
            return ::testing::AssertionFailure() << "vertex " << v << ": triangle list loops";
        }
        if (vertex.links->triangleTail != LastNode(vertex.links->triangleList))
        {
            return ::testing::AssertionFailure()
                   << "vertex " << v << ": triangle list tail is not its last node";
        }
        std::sort(values.begin(), values.end());
        std::sort(expected.begin(), expected.end());
        if (values != expected)
        {
            return ::testing::AssertionFailure()
                   << "vertex " << v << ": triangle list does not match its triangles";
        }
        if (mesh.GetVertexTriangleCount(v) != int(expected.size()))
        {
            return ::testing::AssertionFailure() << "vertex " << v << ": wrong triangle count";
        }
        if (!ListValues(vertex.links->edgeList, nodeBound, values))
        {
            return ::testing::AssertionFailure() << "vertex " << v << ": edge list loops";
        }
        if (vertex.links->edgeTail != LastNode(vertex.links->edgeList))
        {
            return ::testing::AssertionFailure()
                   << "vertex " << v << ": edge list tail is not its last node";
        }
        std::set<int> seen;
        for (int e : values)
        {
            if (!edges.IsValid(e))
            {
                return ::testing::AssertionFailure()
                       << "vertex " << v << ": edge list holds dead edge " << e;
            }
            if (edges[e].vertex0 != v && edges[e].vertex1 != v)
            {
                return ::testing::AssertionFailure()
                       << "vertex " << v << ": edge list holds edge " << e << " of other ends";
            }
            if (!seen.insert(e).second)
            {
                return ::testing::AssertionFailure()
                       << "vertex " << v << ": edge " << e << " listed twice";
            }
            ++edgeListHits[e];
        }
        if (mesh.GetVertexEdgeCount(v) != int(values.size()))
        {
            return ::testing::AssertionFailure() << "vertex " << v << ": wrong edge count";
        }
    }

    for (int e = 0; e < edges.GetSize(); ++e)
    {
        const EdgeRecord& edge = edges[e];
        if (!SlotVector<EdgeRecord>::IsLiveRef(edge.ref))
        {
            continue;
        }
        if (edge.ref != 1 || !(edge.vertex0 < edge.vertex1) || !vertices.IsValid(edge.vertex0) ||
            !vertices.IsValid(edge.vertex1))
        {
            return ::testing::AssertionFailure()
                   << "edge " << e << " has bad ends or ref (" << edge.vertex0 << ", "
                   << edge.vertex1 << ", ref " << edge.ref << ")";
        }
        const std::pair<int, int> pair{edge.vertex0, edge.vertex1};
        if (!edgeOfPair.emplace(pair, e).second)
        {
            return ::testing::AssertionFailure()
                   << "edges " << edgeOfPair[pair] << " and " << e << " join one pair";
        }
        if (edgeListHits[e] != 2)
        {
            return ::testing::AssertionFailure()
                   << "edge " << e << " is in " << edgeListHits[e] << " end lists, not 2";
        }
        const std::vector<int>& actual = trianglesOn[pair];
        const auto carries = [&actual](int t)
        { return std::find(actual.begin(), actual.end(), t) != actual.end(); };
        if (edge.triangle0 == InvalidID || !carries(edge.triangle0) ||
            (edge.triangle1 != InvalidID &&
             (edge.triangle1 == edge.triangle0 || !carries(edge.triangle1))))
        {
            return ::testing::AssertionFailure()
                   << "edge " << e << " records triangles (" << edge.triangle0 << ", "
                   << edge.triangle1 << ") that do not all have that side";
        }
    }

    for (const auto& [pair, users] : trianglesOn)
    {
        const bool exempt =
            users.size() > 2 || (overfullPairs != nullptr && overfullPairs->count(pair) != 0);
        if (exempt)
        {
            continue;
        }
        const auto found = edgeOfPair.find(pair);
        if (found == edgeOfPair.end())
        {
            return ::testing::AssertionFailure()
                   << "no edge joins " << pair.first << " and " << pair.second;
        }
        const EdgeRecord& edge = edges[found->second];
        const int recorded = edge.triangle1 == InvalidID ? 1 : 2;
        if (recorded != int(users.size()))
        {
            return ::testing::AssertionFailure()
                   << "edge " << found->second << " records " << recorded << " triangles, "
                   << users.size() << " have that side";
        }
        if (mesh.FindEdge(pair.first, pair.second) != found->second ||
            mesh.FindEdge(pair.second, pair.first) != found->second)
        {
            return ::testing::AssertionFailure() << "FindEdge misses edge " << found->second;
        }
    }
    return ::testing::AssertionSuccess();
}

#pragma once

#include <cstdint>
#include <vector>

#include "kit/Ray3.h"
#include "kit/Vector3.h"
#include "mesh/FreeListPool.h"
#include "mesh/MeshBase.h"

/// A node of the triangle box tree: a leaf (one triangle), a chain node not split yet (its
/// triangles are a chain of the tree's shared entry array), or a split node (both children set).
/// Nodes are not constructed: TriangleBoxTree::NewNode and ComputeBounds fill every field.
struct BoxTreeNode
{
    /// Set in data for a chain node; the remaining bits are the index of its first entry.
    static constexpr std::uint32_t CHAIN_BIT = 0x80000000u;

    bool IsLeaf() const { return (data & CHAIN_BIT) == 0; }
    bool IsSplit() const { return left != nullptr && right != nullptr; }
    /// The triangle of a leaf.
    int GetTriangle() const { return int(data); }
    /// The first entry of a chain node's chain.
    int GetFirstEntry() const { return int(data & ~CHAIN_BIT); }

    /// Grows the box to hold p: per axis, a coordinate below the minimum replaces it, then one
    /// above the maximum replaces it (strict comparisons). So a coordinate that is not a number
    /// never enters a box, and a box started at such a corner keeps a bound that is not a
    /// number on that axis. RayBoxTest and PointBoxDistance take such an axis as unbounded, so
    /// the box still holds every triangle of its node.
    void Extend(const Wm4::Vector3f& p)
    {
        for (int k = 0; k < 3; ++k)
        {
            if (p[k] < min[k])
            {
                min[k] = p[k];
            }
            if (p[k] > max[k])
            {
                max[k] = p[k];
            }
        }
    }

    /// Unique within one build, counted from 1 in creation order.
    std::uint32_t id;
    Wm4::Vector3f min;
    Wm4::Vector3f max;
    BoxTreeNode* left;
    BoxTreeNode* right;
    /// Leaf: the triangle id. Chain node: CHAIN_BIT | first entry index.
    std::uint32_t data;
    /// Number of entries in the chain of a chain node (1 for a leaf).
    int count;
};

/// One triangle's place in the shared entry array.
struct BoxTreeEntry
{
    /// Skips are capped here; the cap also stands for any longer distance. The field is wide
    /// enough for every distance, so the cap never applies: a chain walk jumps straight to the
    /// next entry instead of scanning past the other chains' entries in a long gap.
    static constexpr std::uint32_t MAX_SKIP = 0xFFFFFFFFu;

    /// Id of the node whose chain holds the entry, or of the leaf made from it.
    std::uint32_t node;
    /// Distance to the next entry of the same chain, at least 1; stale on a chain's last entry.
    std::uint32_t skip;
    int triangle;
};

/// A ray prepared for slab tests. The direction must have unit length: the pruning compares box
/// entry parameters with hit distances.
struct PickRay
{
    PickRay(const Wm4::Vector3f& rayOrigin, const Wm4::Vector3f& rayDirection);

    Wm4::Ray3f ray;
    Wm4::Vector3f origin;
    Wm4::Vector3f direction;
    /// Componentwise 1 / direction; a zero component gives an infinity of the zero's sign.
    Wm4::Vector3f inverseDirection;
    /// Per axis 1 when the inverse direction is negative (so -0 gives 1), else 0.
    int sign[3];
    /// Rounding allowance, in ray parameter units, of a hit distance measured from origin.
    float distanceSlack;
};

/// Slab test of the ray against the node's box, widened by a few units in the last place so that
/// it never rejects a box the exact ray touches. Writes entry and exit only when the slabs
/// overlap; true when they do and the box is not wholly behind the origin. A quotient that is not
/// a number never causes a miss and never narrows the interval; an exit that is not a number
/// gives false.
bool RayBoxTest(const BoxTreeNode& node, const PickRay& ray, float& entry, float& exit);

/// Euclidean distance from point to the node's box; 0 on or inside it.
float PointBoxDistance(const BoxTreeNode& node, const Wm4::Vector3f& point);

/// A binary tree of axis-aligned boxes over a mesh's triangles, built lazily: binding does no
/// work, the first query makes a root holding every triangle, and nodes split only where queries
/// descend. The bound mesh must not change until the next SetMesh.
///
/// Node ids and entry node fields are 32 bits unsigned, so meshes of up to 2^31 - 1 triangles
/// (at most 2^32 - 3 nodes) never run out of ids.
class TriangleBoxTree
{
public:
    TriangleBoxTree();
    ~TriangleBoxTree();

    TriangleBoxTree(const TriangleBoxTree&) = delete;
    TriangleBoxTree& operator=(const TriangleBoxTree&) = delete;

    /// Drops the whole tree (keeping its memory) and binds the mesh; reads nothing from it.
    void SetMesh(const MeshBase& mesh);

    /// Nearest triangle hit by the ray (direction of unit length) and the hit point. False, with
    /// the outputs untouched, when nothing is hit or the mesh has fewer than two triangles. Among
    /// hits at exactly equal distance the first in left-first tree order wins.
    bool Pick(const Wm4::Vector3f& origin, const Wm4::Vector3f& direction, Wm4::Vector3f& hit,
              int& triangle);

    /// Nearest surface point to point and its triangle. False, with the outputs untouched, when
    /// the mesh has fewer than two triangles or no distance is a number. Ties as for Pick.
    bool FindNearest(const Wm4::Vector3f& point, Wm4::Vector3f& closest, int& triangle);

    /// Rebuilds from the bound mesh: a root chain node over every live triangle in increasing id
    /// order, or no root when there are fewer than two. Queries call it when there is no root.
    void Build();

    /// Gives a chain node of at least two entries its two children (leaves or chain nodes).
    /// Queries call it on the chain nodes they descend into.
    void Split(BoxTreeNode& node);

    /// The root, or null when the tree is not built.
    BoxTreeNode* GetRoot() const { return root; }
    /// The id the next node will get; 1 after every reset.
    std::uint32_t GetNextNodeId() const { return nextNodeId; }
    int GetEntryCount() const { return entryCount; }
    /// Triangles the last Pick or FindNearest handed to the kit's exact tests: what the box
    /// pruning left to test. 0 before the first query and for a query that answered at once.
    int GetTestedTriangleCount() const { return testedTriangles; }
    const BoxTreeEntry& GetEntry(int entry) const { return entries[entry]; }

    /// The entry after entry in the chain of the node with id node, found by skipping and then
    /// scanning forward; InvalidID when the array ends first.
    int NextEntry(int entry, std::uint32_t node) const;

private:
    void Reset();
    BoxTreeNode& NewNode();
    void ComputeBounds(BoxTreeNode& node);
    void ReadTriangle(int triangle, Wm4::Vector3f (&positions)[3]) const;
    Wm4::Vector3f Centroid(int triangle) const;

    bool PickNode(BoxTreeNode& node, const PickRay& ray, Wm4::Vector3f& hit, float& best,
                  int& triangle);
    bool NearestInNode(BoxTreeNode& node, const Wm4::Vector3f& point, Wm4::Vector3f& closest,
                       float& best, int& triangle);

    const MeshBase* mesh = nullptr;
    FreeListPool<BoxTreeNode> nodePool;
    BoxTreeNode* root = nullptr;
    std::uint32_t nextNodeId = 1;
    std::vector<BoxTreeEntry> entries;
    int entryCount = 0;
    int testedTriangles = 0;
};

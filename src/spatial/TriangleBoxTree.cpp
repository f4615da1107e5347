#include "spatial/TriangleBoxTree.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "kit/DistVector3Triangle3.h"
#include "kit/IntrRay3Triangle3.h"
#include "kit/Triangle3.h"

namespace
{

// The largest finite float: the starting best value of every query.
constexpr float MAX_DISTANCE = 3.4028235e38f;

// NOTE: the single-precision value nearest one third; the corner sum is multiplied by it, not
// divided by 3, and the two differ in the last bit for some sums.
constexpr float ONE_THIRD = 0.33333334f;

bool HasNaN(const Wm4::Vector3f& v)
{
    return v.x != v.x || v.y != v.y || v.z != v.z;
}

}  // namespace

namespace
{

// NOTE: a slab quotient (bound - origin) x inverse carries three roundings, about 2e-7 of its
// value. At a box corner or face, where a ray's entry and exit nearly meet, that is enough to
// reject a box the ray touches while the kit's double-precision test still hits a triangle in
// it, and the pick would fall through to a farther surface. Each quotient is therefore widened
// by RAY_SLACK (32 units in the last place) away from the interval's inside: lower ends down,
// upper ends up. Signs, zeros, infinities and values that are not numbers are kept.
constexpr float RAY_SLACK = 1.0f / 262144.0f;

float Lower(float q)
{
    return q < 0.0f ? q * (1.0f + RAY_SLACK) : q * (1.0f - RAY_SLACK);
}
float Upper(float q)
{
    return q > 0.0f ? q * (1.0f + RAY_SLACK) : q * (1.0f - RAY_SLACK);
}

}  // namespace

PickRay::PickRay(const Wm4::Vector3f& rayOrigin, const Wm4::Vector3f& rayDirection)
    : ray(rayOrigin, rayDirection),
      origin(rayOrigin),
      direction(rayDirection),
      inverseDirection(1.0f / rayDirection.x, 1.0f / rayDirection.y, 1.0f / rayDirection.z)
{
    float originSize = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        sign[k] = inverseDirection[k] < 0.0f ? 1 : 0;
        originSize = std::fmax(originSize, std::fabs(rayOrigin[k]));
    }
    distanceSlack = originSize * RAY_SLACK;
}

bool RayBoxTest(const BoxTreeNode& node, const PickRay& ray, float& entry, float& exit)
{
    const Wm4::Vector3f* bound[2] = {&node.min, &node.max};
    const Wm4::Vector3f& o = ray.origin;
    const Wm4::Vector3f& inv = ray.inverseDirection;

    // NOTE: every comparison is strict and written so that a quotient that is not a number
    // (0 x infinity, an origin on the slab plane of an axis the ray runs parallel to) compares
    // false: it never rejects the box and never replaces entry or exit. The interval starts
    // unbounded so that this holds for the x slab too; with finite quotients the x slab simply
    // becomes the interval.
    float tEntry = -std::numeric_limits<float>::infinity();
    float tExit = std::numeric_limits<float>::infinity();
    const float xMin = Lower(((*bound[ray.sign[0]]).x - o.x) * inv.x);
    const float xMax = Upper(((*bound[1 - ray.sign[0]]).x - o.x) * inv.x);
    if (xMin > tEntry)
    {
        tEntry = xMin;
    }
    if (xMax < tExit)
    {
        tExit = xMax;
    }
    const float yMin = Lower(((*bound[ray.sign[1]]).y - o.y) * inv.y);
    const float yMax = Upper(((*bound[1 - ray.sign[1]]).y - o.y) * inv.y);
    if (tEntry > yMax || yMin > tExit)
    {
        return false;
    }
    if (yMin > tEntry)
    {
        tEntry = yMin;
    }
    if (yMax < tExit)
    {
        tExit = yMax;
    }
    const float zMin = Lower(((*bound[ray.sign[2]]).z - o.z) * inv.z);
    const float zMax = Upper(((*bound[1 - ray.sign[2]]).z - o.z) * inv.z);
    if (tEntry > zMax || zMin > tExit)
    {
        return false;
    }
    if (zMin > tEntry)
    {
        tEntry = zMin;
    }
    if (zMax < tExit)
    {
        tExit = zMax;
    }
    entry = tEntry;
    exit = tExit;
    return tExit > 0.0f;
}

float PointBoxDistance(const BoxTreeNode& node, const Wm4::Vector3f& point)
{
    float d[3];
    for (int k = 0; k < 3; ++k)
    {
        if (point[k] > node.max[k])
        {
            d[k] = point[k] - node.max[k];
        }
        else if (point[k] < node.min[k])
        {
            d[k] = node.min[k] - point[k];
        }
        else
        {
            d[k] = 0.0f;
        }
    }
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)
    {
        return 0.0f;
    }
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TriangleBoxTree::TriangleBoxTree() = default;
TriangleBoxTree::~TriangleBoxTree() = default;

void TriangleBoxTree::SetMesh(const MeshBase& boundMesh)
{
    mesh = &boundMesh;
    Reset();
}

void TriangleBoxTree::Reset()
{
    entries.clear();
    nodePool.Reset();
    root = nullptr;
    nextNodeId = 1;
    entryCount = 0;
}

BoxTreeNode& TriangleBoxTree::NewNode()
{
    BoxTreeNode& node = nodePool.Allocate();
    node.id = nextNodeId++;
    node.left = nullptr;
    node.right = nullptr;
    node.data = 0;
    node.count = 0;
    return node;
}

void TriangleBoxTree::Build()
{
    Reset();
    if (mesh == nullptr)
    {
        return;
    }
    int count = 0;
    for (TriangleIterator it = mesh->BeginTriangles(), end = mesh->EndTriangles(); it != end; ++it)
    {
        ++count;
    }
    if (count < 2)
    {
        return;
    }
    entries.assign(std::size_t(count), BoxTreeEntry{0, 0, 0});
    entryCount = count;

    BoxTreeNode& node = NewNode();
    int i = 0;
    for (TriangleIterator it = mesh->BeginTriangles(), end = mesh->EndTriangles();
         it != end && i < count; ++it, ++i)
    {
        entries[std::size_t(i)] = BoxTreeEntry{node.id, 1, *it};
    }
    node.data = BoxTreeNode::CHAIN_BIT;
    node.count = count;
    ComputeBounds(node);
    root = &node;
}

int TriangleBoxTree::NextEntry(int entry, std::uint32_t node) const
{
    // NOTE: unsigned indices, so the end marker InvalidID is never below the entry count.
    const std::uint32_t end = std::uint32_t(entryCount);
    std::uint32_t n = std::uint32_t(entry) + entries[std::size_t(entry)].skip;
    for (; n < end; ++n)
    {
        if (entries[n].node == node)
        {
            return int(n);
        }
    }
    return InvalidID;
}

void TriangleBoxTree::ReadTriangle(int triangle, Wm4::Vector3f (&positions)[3]) const
{
    mesh->GetTrianglePositions(triangle, positions, nullptr);
}

Wm4::Vector3f TriangleBoxTree::Centroid(int triangle) const
{
    Wm4::Vector3f p[3];
    ReadTriangle(triangle, p);
    return (p[0] + p[1] + p[2]) * ONE_THIRD;
}

void TriangleBoxTree::ComputeBounds(BoxTreeNode& node)
{
    Wm4::Vector3f p[3];
    if (node.IsLeaf())
    {
        ReadTriangle(node.GetTriangle(), p);
        node.min = p[0];
        node.max = p[0];
        node.Extend(p[1]);
        node.Extend(p[2]);
        return;
    }
    // The chain's length is known, so the walk stops at its last entry instead of scanning the
    // rest of the array for a successor that does not exist.
    int e = node.GetFirstEntry();
    ReadTriangle(entries[std::size_t(e)].triangle, p);
    node.min = p[0];
    node.max = p[0];
    node.Extend(p[1]);
    node.Extend(p[2]);
    for (int remaining = node.count - 1; remaining > 0; --remaining)
    {
        e = NextEntry(e, node.id);
        assert(e != InvalidID);
        ReadTriangle(entries[std::size_t(e)].triangle, p);
        node.Extend(p[0]);
        node.Extend(p[1]);
        node.Extend(p[2]);
    }
}

namespace
{

// Appends entries to a child's chain during a split.
class ChainBuilder
{
public:
    ChainBuilder(BoxTreeNode& chainNode, std::vector<BoxTreeEntry>& chainEntries)
        : node(chainNode), entries(chainEntries)
    {
    }

    void Restart()
    {
        node.count = 0;
        last = InvalidID;
    }

    /// Appends e and grows the child's box by its corners p, as ComputeBounds would.
    void Append(int e, const Wm4::Vector3f (&p)[3])
    {
        if (node.count == 0)
        {
            node.min = p[0];
            node.max = p[0];
        }
        else
        {
            node.Extend(p[0]);
        }
        node.Extend(p[1]);
        node.Extend(p[2]);
        Append(e);
    }

    void Append(int e)
    {
        entries[std::size_t(e)].node = node.id;
        if (node.count == 0)
        {
            node.data = BoxTreeNode::CHAIN_BIT | std::uint32_t(e);
        }
        else
        {
            const std::uint32_t gap = std::uint32_t(e - last);
            entries[std::size_t(last)].skip =
                gap < BoxTreeEntry::MAX_SKIP ? gap : BoxTreeEntry::MAX_SKIP;
        }
        last = e;
        ++node.count;
    }

    // A child of one entry is a leaf of that entry's triangle.
    void FinishAsLeafIfSingle()
    {
        if (node.count == 1)
        {
            node.data = std::uint32_t(entries[std::size_t(last)].triangle);
        }
    }

private:
    BoxTreeNode& node;
    std::vector<BoxTreeEntry>& entries;
    int last = InvalidID;
};

}  // namespace

void TriangleBoxTree::Split(BoxTreeNode& node)
{
    assert(!node.IsLeaf() && node.count >= 2);
    BoxTreeNode& left = NewNode();
    BoxTreeNode& right = NewNode();
    node.left = &left;
    node.right = &right;

    Wm4::Vector3f sum = Wm4::Vector3f::ZERO;
    int count = 0;
    int e = node.GetFirstEntry();
    for (int remaining = node.count; remaining > 0; --remaining)
    {
        sum = sum + Centroid(entries[std::size_t(e)].triangle);
        ++count;
        if (remaining > 1)
        {
            e = NextEntry(e, node.id);
            assert(e != InvalidID);
        }
    }
    const Wm4::Vector3f mean = sum * (1.0f / float(count));

    // Longest box side; ties prefer x, then z, then y.
    const float ex = node.max.x - node.min.x;
    const float ey = node.max.y - node.min.y;
    const float ez = node.max.z - node.min.z;
    float longest = ex;
    if (ey > longest)
    {
        longest = ey;
    }
    if (ez > longest)
    {
        longest = ez;
    }
    const int axis = ex == longest ? 0 : (ez == longest ? 2 : 1);

    ChainBuilder leftChain(left, entries);
    ChainBuilder rightChain(right, entries);
    e = node.GetFirstEntry();
    for (int remaining = node.count; remaining > 0; --remaining)
    {
        // The successor is found before e changes chains, while it still carries node's id.
        const int next = remaining > 1 ? NextEntry(e, node.id) : InvalidID;
        Wm4::Vector3f p[3];
        ReadTriangle(entries[std::size_t(e)].triangle, p);
        const Wm4::Vector3f c = (p[0] + p[1] + p[2]) * ONE_THIRD;
        // A centroid on the mean, or one that is not a number, goes right. The children's boxes
        // grow on the way, in chain order, so the usual case needs no further pass.
        if (c[axis] < mean[axis])
        {
            leftChain.Append(e, p);
        }
        else
        {
            rightChain.Append(e, p);
        }
        e = next;
    }
    const bool dealt = left.count == 0 || right.count == 0;

    if (dealt)
    {
        // Every centroid fell on one side: deal that side's chain out alternately, first left.
        BoxTreeNode& full = left.count == 0 ? right : left;
        const std::uint32_t fullId = full.id;
        const int fullCount = full.count;
        e = full.GetFirstEntry();
        leftChain.Restart();
        rightChain.Restart();
        for (int i = 0; i < fullCount; ++i)
        {
            const int next = i + 1 < fullCount ? NextEntry(e, fullId) : InvalidID;
            if (i % 2 == 0)
            {
                leftChain.Append(e);
            }
            else
            {
                rightChain.Append(e);
            }
            e = next;
        }
    }

    leftChain.FinishAsLeafIfSingle();
    rightChain.FinishAsLeafIfSingle();
    if (dealt)
    {
        ComputeBounds(left);
        ComputeBounds(right);
    }
}

bool TriangleBoxTree::Pick(const Wm4::Vector3f& origin, const Wm4::Vector3f& direction,
                           Wm4::Vector3f& hit, int& triangle)
{
    testedTriangles = 0;
    // A ray that is not a number hits nothing; without this check its slab quotients would
    // admit every box and the descent would split the whole tree to find no hit.
    if (HasNaN(origin) || HasNaN(direction))
    {
        return false;
    }
    if (root == nullptr)
    {
        Build();
        if (root == nullptr)
        {
            return false;
        }
    }
    float best = MAX_DISTANCE;
    const PickRay ray(origin, direction);
    return PickNode(*root, ray, hit, best, triangle);
}

bool TriangleBoxTree::PickNode(BoxTreeNode& node, const PickRay& ray, Wm4::Vector3f& hit,
                               float& best, int& triangle)
{
    float entry = 0.0f;
    float exit = 0.0f;
    if (!RayBoxTest(node, ray, entry, exit) || !(entry - ray.distanceSlack < best))
    {
        return false;
    }
    if (node.IsLeaf())
    {
        Wm4::Vector3f p[3];
        ReadTriangle(node.GetTriangle(), p);
        const Wm4::Triangle3f candidate(p[0], p[1], p[2]);
        ++testedTriangles;
        Wm4::IntrRay3Triangle3<float> intersector(ray.ray, candidate);
        if (!intersector.Find())
        {
            return false;
        }
        const Wm4::Vector3f h = ray.origin + ray.direction * intersector.GetRayT();
        const float d = (h - ray.origin).Length();
        if (d < best)
        {
            best = d;
            hit = h;
            triangle = node.GetTriangle();
            return true;
        }
        return false;
    }
    if (node.left == nullptr || node.right == nullptr)
    {
        Split(node);
    }
    const bool l = PickNode(*node.left, ray, hit, best, triangle);
    const bool r = PickNode(*node.right, ray, hit, best, triangle);
    return l || r;
}

bool TriangleBoxTree::FindNearest(const Wm4::Vector3f& point, Wm4::Vector3f& closest, int& triangle)
{
    testedTriangles = 0;
    // Every distance from a point that is not a number is not a number, and its box distances
    // are 0: answer at once instead of splitting the whole tree to find nothing.
    if (HasNaN(point))
    {
        return false;
    }
    if (root == nullptr)
    {
        Build();
        if (root == nullptr)
        {
            return false;
        }
    }
    float best = MAX_DISTANCE;
    return NearestInNode(*root, point, closest, best, triangle);
}

bool TriangleBoxTree::NearestInNode(BoxTreeNode& node, const Wm4::Vector3f& point,
                                    Wm4::Vector3f& closest, float& best, int& triangle)
{
    if (!(PointBoxDistance(node, point) < best))
    {
        return false;
    }
    if (node.IsLeaf())
    {
        Wm4::Vector3f p[3];
        ReadTriangle(node.GetTriangle(), p);
        const Wm4::Triangle3f candidate(p[0], p[1], p[2]);
        ++testedTriangles;
        Wm4::DistVector3Triangle3<float> distance(point, candidate);
        const float d = distance.Get();
        if (d < best)
        {
            best = d;
            closest = Wm4::Vector3f::ZERO;
            for (int i = 0; i < 3; ++i)
            {
                closest = closest + p[i] * distance.GetTriangleBary(i);
            }
            triangle = node.GetTriangle();
            return true;
        }
        return false;
    }
    if (node.left == nullptr || node.right == nullptr)
    {
        Split(node);
    }
    const bool l = NearestInNode(*node.left, point, closest, best, triangle);
    const bool r = NearestInNode(*node.right, point, closest, best, triangle);
    return l || r;
}

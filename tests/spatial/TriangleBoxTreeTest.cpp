#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TreeTestSupport.h"
#include "mesh/TriangleMesh.h"
#include "spatial/TriangleBoxTree.h"

using tree_test::AddTriangle;
using Wm4::Vector3f;

namespace
{

// The triangles of a chain node, walked through the shared entry array.
std::vector<int> ChainTriangles(const TriangleBoxTree& tree, const BoxTreeNode& node)
{
    std::vector<int> triangles;
    int e = node.GetFirstEntry();
    for (int i = 0; i < node.count && e != InvalidID; ++i)
    {
        triangles.push_back(tree.GetEntry(e).triangle);
        e = i + 1 < node.count ? tree.NextEntry(e, node.id) : InvalidID;
    }
    return triangles;
}

std::vector<int> NodeTriangles(const TriangleBoxTree& tree, const BoxTreeNode& node)
{
    if (node.IsLeaf())
    {
        return {node.GetTriangle()};
    }
    return ChainTriangles(tree, node);
}

// A small upright triangle whose centroid is exactly c (corners at dyadic offsets).
int TriangleAround(TriangleMesh& mesh, const Vector3f& c, float size = 0.125f)
{
    return AddTriangle(mesh, c + Vector3f(-size, -size, 0), c + Vector3f(2 * size, -size, 0),
                       c + Vector3f(-size, 2 * size, 0));
}

const Vector3f DOWN(0.0f, 0.0f, -1.0f);
const float NaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(TriangleBoxTreeTest, FewerThanTwoTrianglesGiveNoTreeAndNoAnswer)
{
    for (int count = 0; count < 2; ++count)
    {
        SCOPED_TRACE(count);
        TriangleMesh mesh;
        if (count == 1)
        {
            AddTriangle(mesh, Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0));
        }
        TriangleBoxTree tree;
        tree.SetMesh(mesh);
        Vector3f point(7, 7, 7);
        int triangle = 42;
        EXPECT_FALSE(tree.Pick(Vector3f(0.2f, 0.2f, 1), DOWN, point, triangle));
        EXPECT_FALSE(tree.FindNearest(Vector3f(0.2f, 0.2f, 1), point, triangle));
        EXPECT_EQ(point, Vector3f(7, 7, 7));
        EXPECT_EQ(triangle, 42);
        EXPECT_EQ(tree.GetRoot(), nullptr);
    }
}

TEST(TriangleBoxTreeTest, BindingReadsNothingAndTheFirstQueryBuildsOnlyTheRoot)
{
    TriangleMesh mesh;
    for (int i = 0; i < 5; ++i)
    {
        TriangleAround(mesh, Vector3f(float(i), 0, 0));
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    EXPECT_EQ(tree.GetRoot(), nullptr);
    tree.Build();
    const BoxTreeNode* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->id, 1u);
    EXPECT_FALSE(root->IsLeaf());
    EXPECT_FALSE(root->IsSplit());
    EXPECT_EQ(tree.GetNextNodeId(), 2u);
    ASSERT_EQ(tree.GetEntryCount(), 5);
    for (int e = 0; e < 5; ++e)
    {
        EXPECT_EQ(tree.GetEntry(e).triangle, e);
        EXPECT_EQ(tree.GetEntry(e).node, 1u);
        EXPECT_EQ(tree.GetEntry(e).skip, 1u);
    }
    EXPECT_EQ(root->min, Vector3f(-0.125f, -0.125f, 0));
    EXPECT_EQ(root->max, Vector3f(4.25f, 0.25f, 0));
}

TEST(TriangleBoxTreeTest, RootChainSkipsRemovedTriangles)
{
    TriangleMesh mesh;
    for (int i = 0; i < 5; ++i)
    {
        TriangleAround(mesh, Vector3f(float(i), 0, 0));
    }
    mesh.RemoveTriangle(1);
    mesh.RemoveTriangle(3);
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    tree.Build();
    ASSERT_NE(tree.GetRoot(), nullptr);
    EXPECT_EQ(ChainTriangles(tree, *tree.GetRoot()), (std::vector<int>{0, 2, 4}));
}

// Two triangles split into two leaves; the left leaf is the one whose centroid lies below the
// mean on the split axis, or the first entry when the centroids coincide.
TEST(TriangleBoxTreeTest, TwoTrianglesSplitIntoTwoLeaves)
{
    struct Case
    {
        const char* name;
        Vector3f first;
        Vector3f second;
        int left;
    };
    const Case cases[] = {
        {"first below the mean", Vector3f(0, 0, 0), Vector3f(3, 0, 0), 0},
        {"second below the mean", Vector3f(3, 0, 0), Vector3f(0, 0, 0), 1},
        {"equal centroids", Vector3f(1, 1, 0), Vector3f(1, 1, 0), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh;
        TriangleAround(mesh, c.first);
        if (c.first == c.second)
        {
            // A point reflection through the centroid keeps the centroid.
            AddTriangle(mesh, c.second + Vector3f(0.125f, 0.125f, 0),
                        c.second + Vector3f(-0.25f, 0.125f, 0),
                        c.second + Vector3f(0.125f, -0.25f, 0));
        }
        else
        {
            TriangleAround(mesh, c.second);
        }
        TriangleBoxTree tree;
        tree.SetMesh(mesh);
        Vector3f hit;
        int triangle = InvalidID;
        ASSERT_TRUE(tree.Pick(c.first + Vector3f(0, 0, 2), DOWN, hit, triangle));
        const BoxTreeNode* root = tree.GetRoot();
        ASSERT_TRUE(root->IsSplit());
        ASSERT_TRUE(root->left->IsLeaf());
        ASSERT_TRUE(root->right->IsLeaf());
        EXPECT_EQ(root->left->id, 2u);
        EXPECT_EQ(root->right->id, 3u);
        EXPECT_EQ(root->left->GetTriangle(), c.left);
        EXPECT_EQ(root->right->GetTriangle(), 1 - c.left);
    }
}

TEST(TriangleBoxTreeTest, CoincidentCentroidsAreDealtAlternately)
{
    // Seven different triangles with one common centroid; all coordinates are multiples of
    // 1/16, so the corner sums are exact and the centroids coincide in single precision.
    TriangleMesh mesh;
    const Vector3f centre(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 7; ++i)
    {
        const Vector3f u(float(i) / 8, float(7 - i) / 8, 0.25f);
        const Vector3f v(-float(i + 1) / 8, float(i) / 16, -0.5f);
        AddTriangle(mesh, centre + u, centre + v, centre - u - v);
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    tree.Build();
    BoxTreeNode* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    tree.Split(*root);
    EXPECT_EQ(ChainTriangles(tree, *root->left), (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(ChainTriangles(tree, *root->right), (std::vector<int>{1, 3, 5}));
    tree.Split(*root->right);
    EXPECT_EQ(ChainTriangles(tree, *root->right->left), (std::vector<int>{1, 5}));
    EXPECT_EQ(NodeTriangles(tree, *root->right->right), (std::vector<int>{3}));
    EXPECT_TRUE(root->right->right->IsLeaf());
}

// Three triangles, each lying low on one axis only: the split puts the low one of the split
// axis alone on the left. The box sides are L + 0.375 per axis, exact in single precision.
TEST(TriangleBoxTreeTest, SplitAxisIsTheLongestSidePreferringXThenZ)
{
    struct Case
    {
        const char* name;
        float lx, ly, lz;
        int axis;
    };
    const Case cases[] = {
        {"cube", 2, 2, 2, 0},      {"y = z > x", 1, 2, 2, 2}, {"x = z > y", 2, 1, 2, 0},
        {"x = y > z", 2, 2, 1, 0}, {"y longest", 1, 3, 2, 1}, {"z longest", 1, 2, 3, 2},
        {"x longest", 3, 1, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float length[3] = {c.lx, c.ly, c.lz};
        TriangleMesh mesh;
        for (int low = 0; low < 3; ++low)
        {
            Vector3f base(length[0], length[1], length[2]);
            base[low] = 0.0f;
            // Spans 0.375 on every axis: corners at 0, 0.125 and 0.375 offsets.
            AddTriangle(mesh, base, base + Vector3f(0.375f, 0.125f, 0),
                        base + Vector3f(0.125f, 0.375f, 0.375f));
        }
        TriangleBoxTree tree;
        tree.SetMesh(mesh);
        tree.Build();
        BoxTreeNode* root = tree.GetRoot();
        const Vector3f extent = root->max - root->min;
        EXPECT_EQ(extent, Vector3f(c.lx + 0.375f, c.ly + 0.375f, c.lz + 0.375f));
        tree.Split(*root);
        ASSERT_TRUE(root->left->IsLeaf());
        EXPECT_EQ(root->left->GetTriangle(), c.axis);
    }
}

// Triangles 0, 5000 and 10000 lie far left of all others, so the left child's chain has gaps of
// 5000 entries, longer than a 12-bit skip could hold: the walk still lands on the right entries.
TEST(TriangleBoxTreeTest, ChainWithGapsBeyondTheSkipCapWalksToTheRightEntries)
{
    TriangleMesh mesh;
    const int count = 10001;
    for (int t = 0; t < count; ++t)
    {
        if (t % 5000 == 0)
        {
            TriangleAround(mesh, Vector3f(-10.0f, float(t / 5000), 0.5f));
        }
        else
        {
            // Upright triangles in the plane x = 1, so every centroid has x = 1.
            const float y = float(t % 100) * 0.04f, z = float(t / 100) * 0.04f;
            AddTriangle(mesh, Vector3f(1, y, z), Vector3f(1, y + 0.03f, z),
                        Vector3f(1, y, z + 0.03f));
        }
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Vector3f hit;
    int triangle = InvalidID;
    ASSERT_TRUE(tree.Pick(Vector3f(-10.0f, 1.0f, 3.0f), DOWN, hit, triangle));
    EXPECT_EQ(triangle, 5000);
    EXPECT_EQ(hit, Vector3f(-10.0f, 1.0f, 0.5f));

    const BoxTreeNode* left = tree.GetRoot()->left;
    ASSERT_TRUE(left->IsSplit());  // the pick went down there
    EXPECT_EQ(tree.GetEntry(0).skip, 5000u);
    EXPECT_EQ(tree.GetEntry(5000).skip, 5000u);
    EXPECT_EQ(tree.NextEntry(0, left->id), InvalidID);  // its entries moved on to its children

    // Rebuild and look at the chain before it splits further.
    tree.SetMesh(mesh);
    tree.Build();
    tree.Split(*tree.GetRoot());
    const BoxTreeNode& chain = *tree.GetRoot()->left;
    EXPECT_EQ(ChainTriangles(tree, chain), (std::vector<int>{0, 5000, 10000}));
    EXPECT_EQ(tree.NextEntry(0, chain.id), 5000);
    EXPECT_EQ(tree.NextEntry(5000, chain.id), 10000);
    EXPECT_EQ(tree.NextEntry(10000, chain.id), InvalidID);
    EXPECT_EQ(chain.min, Vector3f(-10.125f, -0.125f, 0.5f));
    EXPECT_EQ(chain.max, Vector3f(-9.75f, 2.25f, 0.5f));
}

// Three triangles with centroids at x = 0, 1 and 2 split along x about the mean x = 1: the
// middle one lies on the mean and goes right with the last. All sums and products are exact.
TEST(TriangleBoxTreeTest, CentroidOnTheMeanGoesRight)
{
    TriangleMesh mesh;
    for (int i = 0; i < 3; ++i)
    {
        TriangleAround(mesh, Vector3f(float(i), 0, 0));
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    tree.Build();
    BoxTreeNode* root = tree.GetRoot();
    ASSERT_NE(root, nullptr);
    tree.Split(*root);
    ASSERT_TRUE(root->left->IsLeaf());
    EXPECT_EQ(root->left->GetTriangle(), 0);
    EXPECT_EQ(NodeTriangles(tree, *root->right), (std::vector<int>{1, 2}));
}

// Sixty-four unit squares of two triangles each, stacked at z = 0, 1, ..., 63. The stack splits
// along z with the lower squares on the left, which queries visit first:
//
//   z = 63  +----+
//    ...    |    |   ray / point
//   z = 1   +----+      ^
//   z = 0   +----+      |
//                       * (0.25, 0.75, -1)
//
// A query from below meets square 0 first, and from then on the best value must prune every box
// above it: every one of the 128 triangles lies on the ray's line.
TEST(TriangleBoxTreeTest, QueriesPruneBoxesBeyondTheBestFoundSoFar)
{
    TriangleMesh mesh;
    for (int z = 0; z < 64; ++z)
    {
        const int a = mesh.AppendVertex(Vector3f(0, 0, float(z)), nullptr);
        const int b = mesh.AppendVertex(Vector3f(1, 0, float(z)), nullptr);
        const int c = mesh.AppendVertex(Vector3f(1, 1, float(z)), nullptr);
        const int d = mesh.AppendVertex(Vector3f(0, 1, float(z)), nullptr);
        mesh.AppendTriangle(a, b, c);
        mesh.AppendTriangle(a, c, d);
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    const Vector3f below(0.25f, 0.75f, -1);
    Vector3f point;
    int triangle = InvalidID;

    // Square 0's two triangles are tested (the ray enters both boxes at the same distance).
    ASSERT_TRUE(tree.Pick(below, Vector3f(0, 0, 1), point, triangle));
    EXPECT_EQ(triangle, 1);
    EXPECT_EQ(point, Vector3f(0.25f, 0.75f, 0));
    EXPECT_LE(tree.GetTestedTriangleCount(), 2);

    // Likewise the nearest point: square 0's other box is already no nearer than the best.
    ASSERT_TRUE(tree.FindNearest(below, point, triangle));
    EXPECT_EQ(triangle, 1);
    EXPECT_EQ(point, Vector3f(0.25f, 0.75f, 0));
    EXPECT_LE(tree.GetTestedTriangleCount(), 2);
}

TEST(TriangleBoxTreeTest, SetMeshDropsTheTreeAndTheNextBuildStartsAtIdOne)
{
    TriangleMesh first;
    tree_test::MakeTorus(40, 20, first);
    TriangleMesh second;
    for (int i = 0; i < 4; ++i)
    {
        TriangleAround(second, Vector3f(float(i), 0, 0));
    }
    TriangleBoxTree tree;
    tree.SetMesh(first);
    Vector3f hit;
    int triangle = InvalidID;
    ASSERT_TRUE(tree.Pick(Vector3f(1.0f, 0.0f, 3.0f), DOWN, hit, triangle));
    EXPECT_GT(tree.GetNextNodeId(), 10u);

    tree.SetMesh(second);
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.GetNextNodeId(), 1u);
    EXPECT_EQ(tree.GetEntryCount(), 0);
    ASSERT_TRUE(tree.Pick(Vector3f(2.0f, 0.0f, 3.0f), DOWN, hit, triangle));
    EXPECT_EQ(triangle, 2);
    EXPECT_EQ(tree.GetRoot()->id, 1u);
    EXPECT_EQ(tree.GetEntryCount(), 4);
}

TEST(TriangleBoxTreeTest, QueriesSplitOnlyWhereTheyGo)
{
    TriangleMesh mesh;
    tree_test::MakeTorus(200, 100, mesh);  // 40,000 triangles
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Vector3f hit;
    int triangle = InvalidID;
    ASSERT_TRUE(tree.Pick(Vector3f(1.0f, 0.0f, 3.0f), DOWN, hit, triangle));
    const std::uint32_t afterFirst = tree.GetNextNodeId();
    EXPECT_LT(afterFirst, 2000u);
    // The same pick again splits nothing more.
    ASSERT_TRUE(tree.Pick(Vector3f(1.0f, 0.0f, 3.0f), DOWN, hit, triangle));
    EXPECT_EQ(tree.GetNextNodeId(), afterFirst);
}

// Sketch (seen from +z): two triangles sharing the edge x = 0.5 in the plane z = 0.
//   (0,1) +----+ (1,1)
//         | \  |
//         |  \ |
//   (0,0) +----+ (1,0)
class SquareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int a = mesh.AppendVertex(Vector3f(0, 0, 0), nullptr);
        const int b = mesh.AppendVertex(Vector3f(1, 0, 0), nullptr);
        const int c = mesh.AppendVertex(Vector3f(1, 1, 0), nullptr);
        const int d = mesh.AppendVertex(Vector3f(0, 1, 0), nullptr);
        mesh.AppendTriangle(a, b, c);
        mesh.AppendTriangle(a, c, d);
        tree.SetMesh(mesh);
    }

    TriangleMesh mesh;
    TriangleBoxTree tree;
};

TEST_F(SquareTest, RayPassingNextToTheSurfaceLeavesOutputsUntouched)
{
    Vector3f hit(5, 5, 5);
    int triangle = 9;
    EXPECT_FALSE(tree.Pick(Vector3f(1.0001f, 0.5f, 2.0f), DOWN, hit, triangle));
    EXPECT_FALSE(tree.Pick(Vector3f(0.5f, 0.5f, 2.0f), Vector3f(0, 0, 1), hit, triangle));
    EXPECT_FALSE(tree.Pick(Vector3f(-1.0f, 0.5f, 0.0f), Vector3f(1, 0, 0), hit, triangle));
    EXPECT_EQ(hit, Vector3f(5, 5, 5));
    EXPECT_EQ(triangle, 9);
}

TEST_F(SquareTest, RaysOnTheSharedEdgeAndCornerTakeTheFirstInLeftFirstOrder)
{
    // The centroids (2/3, 1/3) and (1/3, 2/3) split along x: triangle 1 is left.
    Vector3f hit;
    int triangle = InvalidID;
    ASSERT_TRUE(tree.Pick(Vector3f(0.5f, 0.5f, 1.0f), DOWN, hit, triangle));
    EXPECT_EQ(triangle, 1);
    EXPECT_EQ(hit, Vector3f(0.5f, 0.5f, 0.0f));
    ASSERT_TRUE(tree.Pick(Vector3f(0.0f, 0.0f, 1.0f), DOWN, hit, triangle));
    EXPECT_EQ(triangle, 1);
    ASSERT_TRUE(tree.FindNearest(Vector3f(0.5f, 0.5f, 0.25f), hit, triangle));
    EXPECT_EQ(triangle, 1);
    // Only triangle 0 reaches the corner (1, 0).
    ASSERT_TRUE(tree.FindNearest(Vector3f(1.5f, -0.5f, 0.0f), hit, triangle));
    EXPECT_EQ(triangle, 0);
    EXPECT_EQ(hit, Vector3f(1, 0, 0));
}

TEST_F(SquareTest, RaysWithZeroComponentsAndOriginsOnSlabPlanesHit)
{
    struct Case
    {
        const char* name;
        Vector3f origin;
        Vector3f direction;
        int triangle;
        Vector3f hit;
    };
    const Case cases[] = {
        {"straight down", Vector3f(0.75f, 0.25f, 1), DOWN, 0, Vector3f(0.75f, 0.25f, 0)},
        {"straight down, -0 components", Vector3f(0.25f, 0.75f, 1), Vector3f(-0.0f, -0.0f, -1), 1,
         Vector3f(0.25f, 0.75f, 0)},
        {"origin on the plane x = 0", Vector3f(0, 0.75f, 1), DOWN, 1, Vector3f(0, 0.75f, 0)},
        {"origin on the plane x = 1", Vector3f(1, 0.25f, 1), DOWN, 0, Vector3f(1, 0.25f, 0)},
        {"origin on the plane y = 1, -0 x", Vector3f(0.25f, 1, 1), Vector3f(-0.0f, 0, -1), 1,
         Vector3f(0.25f, 1, 0)},
        {"upwards from below", Vector3f(0.75f, 0.25f, -1), Vector3f(0, 0, 1), 0,
         Vector3f(0.75f, 0.25f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector3f hit;
        int triangle = InvalidID;
        ASSERT_TRUE(tree.Pick(c.origin, c.direction, hit, triangle));
        EXPECT_EQ(triangle, c.triangle);
        EXPECT_EQ(hit, c.hit);
    }
}

TEST(TriangleBoxTreeTest, RayBoxTestFollowsTheSlabRulesConservatively)
{
    BoxTreeNode node{};
    node.min = Vector3f(0, 0, 0);
    node.max = Vector3f(1, 1, 1);
    struct Case
    {
        const char* name;
        Vector3f origin;
        Vector3f direction;
        bool hit;
        float entry, exit;
    };
    const Case cases[] = {
        {"through the middle", Vector3f(0.5f, 0.5f, 3), DOWN, true, 2, 3},
        {"from inside", Vector3f(0.5f, 0.5f, 0.5f), DOWN, true, -0.5f, 0.5f},
        {"box behind the origin", Vector3f(0.5f, 0.5f, -1), DOWN, false, -2, -1},
        {"parallel outside", Vector3f(2, 0.5f, 3), DOWN, false, 9, 9},
        {"parallel on the face x = 0", Vector3f(0, 0.5f, 3), DOWN, true, 2, 3},
        {"parallel on the face y = 1", Vector3f(0.5f, 1, 3), DOWN, true, 2, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float entry = 9, exit = 9;
        const bool overlap = RayBoxTest(node, PickRay(c.origin, c.direction), entry, exit);
        EXPECT_EQ(overlap, c.hit);
        // Widened by a few units in the last place, never narrowed.
        EXPECT_LE(entry, c.entry);
        EXPECT_GE(exit, c.exit);
        EXPECT_NEAR(entry, c.entry, 1e-4f);
        EXPECT_NEAR(exit, c.exit, 1e-4f);
    }
}

TEST(TriangleBoxTreeTest, PointBoxDistanceIsZeroOnAndInsideTheBox)
{
    BoxTreeNode node{};
    node.min = Vector3f(0, 0, 0);
    node.max = Vector3f(1, 2, 3);
    EXPECT_EQ(PointBoxDistance(node, Vector3f(0.5f, 1, 1)), 0.0f);
    EXPECT_EQ(PointBoxDistance(node, Vector3f(1, 2, 3)), 0.0f);
    EXPECT_EQ(PointBoxDistance(node, Vector3f(4, 2, 3)), 3.0f);
    EXPECT_EQ(PointBoxDistance(node, Vector3f(-3, 6, 1)), 5.0f);
}

// A box started at a corner that is not a number keeps that bound on its axis. Both box tests
// must then ignore the axis: a ray or point far outside the unit range of that axis still
// reaches the box, which is how such a box keeps the rest of its node's triangles findable.
TEST(TriangleBoxTreeTest, BoundsThatAreNotNumbersLeaveTheirAxisUnbounded)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        SCOPED_TRACE(axis);
        BoxTreeNode node{};
        node.min = Vector3f(0, 0, 0);
        node.max = Vector3f(1, 1, 1);
        node.min[axis] = NaN;
        node.max[axis] = NaN;
        // Rays along the next axis, through the middle of the box or 5 away on this axis.
        const int along = (axis + 1) % 3;
        for (float offset : {0.0f, 5.0f})
        {
            SCOPED_TRACE(offset);
            Vector3f origin(0.5f, 0.5f, 0.5f);
            origin[axis] += offset;
            origin[along] = 3.0f;
            Vector3f direction(0, 0, 0);
            direction[along] = -1.0f;
            float entry = 9, exit = 9;
            ASSERT_TRUE(RayBoxTest(node, PickRay(origin, direction), entry, exit));
            EXPECT_NEAR(entry, 2.0f, 1e-4f);
            EXPECT_NEAR(exit, 3.0f, 1e-4f);
            Vector3f point(0.5f, 0.5f, 0.5f);
            point[axis] += offset;
            EXPECT_EQ(PointBoxDistance(node, point), 0.0f);
        }
    }
}

TEST(TriangleBoxTreeTest, NaNCornersDoNotHideTheRestOfTheMesh)
{
    // Triangle 0 has a corner that is not a number (first in the root chain, so it seeds the
    // root's box); triangle 2 has zero area.
    TriangleMesh mesh;
    AddTriangle(mesh, Vector3f(NaN, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0));
    TriangleAround(mesh, Vector3f(3, 0, 0));
    AddTriangle(mesh, Vector3f(5, 0, 0), Vector3f(6, 0, 0), Vector3f(7, 0, 0));
    TriangleAround(mesh, Vector3f(8, 0, 0));
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Vector3f point;
    int triangle = InvalidID;
    ASSERT_TRUE(tree.Pick(Vector3f(3, 0, 1), DOWN, point, triangle));
    EXPECT_EQ(triangle, 1);
    ASSERT_TRUE(tree.Pick(Vector3f(8, 0, 1), DOWN, point, triangle));
    EXPECT_EQ(triangle, 3);
    // The zero-area triangle cannot be hit but is the nearest surface there.
    EXPECT_FALSE(tree.Pick(Vector3f(6, 0, 1), DOWN, point, triangle));
    ASSERT_TRUE(tree.FindNearest(Vector3f(6, 0, 1), point, triangle));
    EXPECT_EQ(triangle, 2);
    EXPECT_EQ(point, Vector3f(6, 0, 0));
    ASSERT_TRUE(tree.FindNearest(Vector3f(0.2f, 0.2f, 0), point, triangle));
    EXPECT_NE(triangle, 0);
    EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z));
}

TEST(TriangleBoxTreeTest, QueriesThatAreNotNumbersFindNothingAndSplitNothing)
{
    TriangleMesh mesh;
    tree_test::MakeTorus(100, 50, mesh);
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Vector3f point(5, 5, 5);
    int triangle = 9;
    EXPECT_FALSE(tree.Pick(Vector3f(NaN, 0, 3), DOWN, point, triangle));
    EXPECT_FALSE(tree.Pick(Vector3f(1, 0, 3), Vector3f(0, NaN, -1), point, triangle));
    EXPECT_FALSE(tree.FindNearest(Vector3f(0, 0, NaN), point, triangle));
    EXPECT_EQ(point, Vector3f(5, 5, 5));
    EXPECT_EQ(triangle, 9);
    EXPECT_LE(tree.GetNextNodeId(), 2u);
}

TEST(TriangleBoxTreeTest, MeshOfOnlyNaNAndZeroAreaTrianglesAnswersWithoutLooping)
{
    TriangleMesh mesh;
    for (int i = 0; i < 50; ++i)
    {
        if (i % 2 == 0)
        {
            AddTriangle(mesh, Vector3f(NaN, NaN, NaN), Vector3f(1, 0, float(i)),
                        Vector3f(0, 1, float(i)));
        }
        else
        {
            const Vector3f p(1, 1, float(i));
            AddTriangle(mesh, p, p, p);
        }
    }
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Vector3f point;
    int triangle = InvalidID;
    EXPECT_FALSE(tree.Pick(Vector3f(0.2f, 0.2f, 100), DOWN, point, triangle));
    ASSERT_TRUE(tree.FindNearest(Vector3f(1, 1, 7.25f), point, triangle));
    EXPECT_EQ(triangle, 7);
    EXPECT_EQ(point, Vector3f(1, 1, 7));
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TreeTestSupport.h"
#include "mesh/TriangleMesh.h"
#include "spatial/TriangleBoxTree.h"

using tree_test::Answer;
using tree_test::SANITIZED;
using tree_test::Soup;
using tree_test::Unit;
using Wm4::Vector3f;

namespace
{

struct Query
{
    Vector3f origin;
    Vector3f direction;  // rays only
};

// Splits every chain node and numbers the leaves in left-first depth-first order: the order in
// which the queries meet triangles, so among exact ties the lowest rank must win.
void RankLeaves(TriangleBoxTree& tree, BoxTreeNode& node, std::vector<int>& rank, int& next)
{
    if (node.IsLeaf())
    {
        rank[std::size_t(node.GetTriangle())] = next++;
        return;
    }
    if (!node.IsSplit())
    {
        tree.Split(node);
    }
    RankLeaves(tree, *node.left, rank, next);
    RankLeaves(tree, *node.right, rank, next);
}

std::vector<int> TreeRank(const TriangleMesh& mesh)
{
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    tree.Build();
    std::vector<int> rank(std::size_t(mesh.GetMaxTriangleID()), -1);
    int next = 0;
    RankLeaves(tree, *tree.GetRoot(), rank, next);
    return rank;
}

// The same left-first order from a plain recursive partition of triangle lists (mean of the
// centroids on the longest box side, an alternating deal when one side gets all), independent
// of the entry array and the tree.
void RankReference(const Soup& soup, int* part, std::size_t size, std::vector<int>& scratch,
                   std::vector<int>& rank, int& next)
{
    if (size == 1)
    {
        rank[std::size_t(soup.ids[std::size_t(part[0])])] = next++;
        return;
    }
    BoxTreeNode box{};
    Vector3f sum = Vector3f::ZERO;
    for (std::size_t i = 0; i < size; ++i)
    {
        const Wm4::Triangle3f& t = soup.triangles[std::size_t(part[i])];
        if (i == 0)
        {
            box.min = t.V[0];
            box.max = t.V[0];
        }
        for (const Vector3f& corner : t.V)
        {
            box.Extend(corner);
        }
        sum = sum + (t.V[0] + t.V[1] + t.V[2]) * 0.33333334f;
    }
    const Vector3f mean = sum * (1.0f / float(size));
    const Vector3f extent = box.max - box.min;
    const float longest = std::max(extent.x, std::max(extent.y, extent.z));
    const int axis = extent.x == longest ? 0 : (extent.z == longest ? 2 : 1);
    // Stable partition through the scratch buffer: left side first, both in their old order.
    std::size_t left = 0;
    std::size_t right = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        const Wm4::Triangle3f& t = soup.triangles[std::size_t(part[i])];
        if (((t.V[0] + t.V[1] + t.V[2]) * 0.33333334f)[axis] < mean[axis])
        {
            part[left++] = part[i];
        }
        else
        {
            scratch[right++] = part[i];
        }
    }
    if (left == 0 || right == 0)
    {
        // All on one side, still in order: deal alternately.
        const int* all = left == 0 ? scratch.data() : part;
        std::vector<int> copy(all, all + size);
        left = 0;
        right = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            if (i % 2 == 0)
            {
                part[left++] = copy[i];
            }
            else
            {
                scratch[right++] = copy[i];
            }
        }
    }
    std::copy(scratch.begin(), scratch.begin() + std::ptrdiff_t(right), part + left);
    RankReference(soup, part, left, scratch, rank, next);
    RankReference(soup, part + left, right, scratch, rank, next);
}

std::vector<int> ReferenceRank(const Soup& soup)
{
    std::vector<int> rank(soup.ids.empty() ? 0 : std::size_t(soup.ids.back()) + 1, -1);
    std::vector<int> all(soup.ids.size());
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        all[i] = int(i);
    }
    std::vector<int> scratch(all.size());
    int next = 0;
    RankReference(soup, all.data(), all.size(), scratch, rank, next);
    return rank;
}

Vector3f RandomIn(std::mt19937& random, const Vector3f& lo, const Vector3f& hi)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Vector3f p;
    for (int k = 0; k < 3; ++k)
    {
        p[k] = lo[k] + (hi[k] - lo[k]) * unit(random);
    }
    return p;
}

Vector3f RandomDirection(std::mt19937& random)
{
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Vector3f d;
    do
    {
        d = Vector3f(normal(random), normal(random), normal(random));
    } while (d.Length() < 1e-3f);
    return Unit(d);
}

// A point of a random triangle: a corner, a point on an edge, or an inner point.
Vector3f SurfacePoint(std::mt19937& random, const Soup& soup, int kind)
{
    std::uniform_int_distribution<std::size_t> pick(0, soup.triangles.size() - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Wm4::Triangle3f& t = soup.triangles[pick(random)];
    if (kind == 0)
    {
        return t.V[std::uniform_int_distribution<int>(0, 2)(random)];
    }
    if (kind == 1)
    {
        const float s = unit(random);
        return t.V[0] * (1.0f - s) + t.V[1] * s;
    }
    float a = unit(random), b = unit(random);
    if (a + b > 1.0f)
    {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    return t.V[0] + (t.V[1] - t.V[0]) * a + (t.V[2] - t.V[0]) * b;
}

// Rays from outside the mesh's box, from inside it, and grazing corners and edges.
std::vector<Query> MakeRays(const Soup& soup, int count, unsigned seed)
{
    std::mt19937 random(seed);
    const Vector3f centre = (soup.meshMin + soup.meshMax) * 0.5f;
    const float size = (soup.meshMax - soup.meshMin).Length();
    std::vector<Query> rays;
    for (int i = 0; i < count; ++i)
    {
        Query q;
        const int kind = i % 5;
        if (kind == 1)
        {
            q.origin = RandomIn(random, soup.meshMin, soup.meshMax);
            q.direction = RandomDirection(random);
        }
        else
        {
            q.origin = centre + RandomDirection(random) * (1.5f * size);
            const Vector3f target = kind == 0 ? RandomIn(random, soup.meshMin, soup.meshMax)
                                              : SurfacePoint(random, soup, kind - 2);
            q.direction = Unit(target - q.origin);
        }
        rays.push_back(q);
    }
    return rays;
}

// Points on corners, on and just off the surface, inside the box and far away.
std::vector<Query> MakePoints(const Soup& soup, int count, unsigned seed)
{
    std::mt19937 random(seed);
    const Vector3f centre = (soup.meshMin + soup.meshMax) * 0.5f;
    const float size = (soup.meshMax - soup.meshMin).Length();
    std::uniform_real_distribution<float> offset(-0.01f * size, 0.01f * size);
    std::uniform_real_distribution<float> far(1.0f, 5.0f);
    std::vector<Query> points;
    for (int i = 0; i < count; ++i)
    {
        Query q;
        switch (i % 5)
        {
            case 0:
                q.origin = SurfacePoint(random, soup, 0);
                break;
            case 1:
                q.origin = SurfacePoint(random, soup, 2);
                break;
            case 2:
                q.origin = SurfacePoint(random, soup, 2) + RandomDirection(random) * offset(random);
                break;
            case 3:
                q.origin = RandomIn(random, soup.meshMin, soup.meshMax);
                break;
            default:
                q.origin = centre + RandomDirection(random) * (size * far(random));
                break;
        }
        points.push_back(q);
    }
    return points;
}

// Brute force over every triangle for every query, spread over a few threads; each thread
// takes its queries in batches that share one pass over the soup.
std::vector<Answer> BruteForce(const Soup& soup, const std::vector<Query>& queries, bool rays,
                               const std::vector<int>& rank)
{
    std::vector<Answer> answers(queries.size());
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::size_t BATCH = std::min<std::size_t>(32, (queries.size() + threads - 1) / threads);
    const std::size_t batches = (queries.size() + BATCH - 1) / BATCH;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
    {
        workers.emplace_back(
            [&, w]()
            {
                for (std::size_t b = w; b < batches; b += threads)
                {
                    const std::size_t first = b * BATCH;
                    const std::size_t last = std::min(queries.size(), first + BATCH);
                    std::vector<tree_test::PickSearch> picks;
                    std::vector<tree_test::NearestSearch> nearest;
                    for (std::size_t i = first; i < last; ++i)
                    {
                        if (rays)
                        {
                            picks.emplace_back(queries[i].origin, queries[i].direction);
                        }
                        else
                        {
                            nearest.emplace_back(queries[i].origin);
                        }
                    }
                    const std::size_t count = soup.triangles.size();
                    for (std::size_t start = 0; start < count;
                         start += tree_test::PickSearch::SLICE)
                    {
                        const std::size_t n = std::min(tree_test::PickSearch::SLICE, count - start);
                        for (tree_test::PickSearch& search : picks)
                        {
                            search.Scan(soup, start, n, rank);
                        }
                        for (tree_test::NearestSearch& search : nearest)
                        {
                            search.Scan(soup, start, n, rank);
                        }
                    }
                    for (std::size_t i = first; i < last; ++i)
                    {
                        answers[i] = rays ? picks[i - first].best : nearest[i - first].best;
                    }
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    return answers;
}

struct Tally
{
    int answered = 0;
    int tiesByDistance = 0;
};

// With a rank, the tree must give exactly the brute-force answer. Without one, another
// triangle is accepted only at exactly the same distance, with that triangle's own point.
void ExpectSameAnswers(TriangleBoxTree& tree, const Soup& soup, const std::vector<Query>& queries,
                       bool rays, const std::vector<int>& rank, Tally& tally)
{
    const std::vector<Answer> expected = BruteForce(soup, queries, rays, rank);
    std::vector<int> slot(soup.ids.empty() ? 0 : std::size_t(soup.ids.back()) + 1, -1);
    for (std::size_t i = 0; i < soup.ids.size(); ++i)
    {
        slot[std::size_t(soup.ids[i])] = int(i);
    }
    int failures = 0;
    for (std::size_t i = 0; i < queries.size() && failures < 5; ++i)
    {
        const Query& q = queries[i];
        Vector3f point(-7, -7, -7);
        int triangle = InvalidID;
        const bool found = rays ? tree.Pick(q.origin, q.direction, point, triangle)
                                : tree.FindNearest(q.origin, point, triangle);
        const Answer& e = expected[i];
        const bool same = found == (e.triangle != InvalidID) &&
                          (!found || (triangle == e.triangle && point == e.point));
        if (same)
        {
            tally.answered += found ? 1 : 0;
            continue;
        }
        if (found && e.triangle != InvalidID && rank.empty() && triangle >= 0 &&
            std::size_t(triangle) < slot.size() && slot[std::size_t(triangle)] >= 0)
        {
            Answer own;
            const Wm4::Triangle3f& t = soup.triangles[std::size_t(slot[std::size_t(triangle)])];
            const bool valid = rays ? tree_test::RayHit(Wm4::Ray3f(q.origin, q.direction), t, own)
                                    : (tree_test::NearestOn(q.origin, t, own), true);
            if (valid && own.distance == e.distance && own.point == point)
            {
                ++tally.answered;
                ++tally.tiesByDistance;
                continue;
            }
        }
        ++failures;
        ADD_FAILURE() << (rays ? "ray " : "point ") << i << " from (" << q.origin.x << ", "
                      << q.origin.y << ", " << q.origin.z << "): tree " << found << " triangle "
                      << triangle << " at distance " << (point - q.origin).Length()
                      << ", brute force triangle " << e.triangle << " at distance " << e.distance;
    }
}

void CheckMesh(const TriangleMesh& mesh, int queryCount, bool ranked, unsigned seed)
{
    const Soup soup(mesh);
    const std::vector<int> rank = ranked ? ReferenceRank(soup) : std::vector<int>();
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    Tally rays, points;
    ExpectSameAnswers(tree, soup, MakeRays(soup, queryCount, seed), true, rank, rays);
    ExpectSameAnswers(tree, soup, MakePoints(soup, queryCount, seed + 1), false, rank, points);
    // Most rays are aimed at the surface; every point query has an answer.
    EXPECT_GT(rays.answered, queryCount / 2);
    EXPECT_EQ(points.answered, queryCount);
}

}  // namespace

TEST(TriangleBoxTreeOrderTest, FullySplitTreeMeetsTrianglesInTheReferenceOrder)
{
    for (const char* name : {"cow.obj", "elephant-with-holes.obj"})
    {
        SCOPED_TRACE(name);
        TriangleMesh mesh;
        ASSERT_TRUE(tree_test::LoadObj(std::string(TEST_DATA_DIR) + "/meshes/" + name, mesh));
        const std::vector<int> rank = TreeRank(mesh);
        EXPECT_EQ(rank, ReferenceRank(Soup(mesh)));
        EXPECT_EQ(std::count(rank.begin(), rank.end(), -1), 0);
    }
}

class TriangleBoxTreeSharedMeshTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TriangleBoxTreeSharedMeshTest, PicksAndNearestPointsMatchBruteForceWithTieOrder)
{
    TriangleMesh mesh;
    ASSERT_TRUE(tree_test::LoadObj(std::string(TEST_DATA_DIR) + "/meshes/" + GetParam(), mesh));
    ASSERT_GT(mesh.GetTriangleCount(), 1000);
    const bool large = mesh.GetTriangleCount() > 50000;
    CheckMesh(mesh, SANITIZED && large ? 300 : 1000, true, 17);
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, TriangleBoxTreeSharedMeshTest,
                         ::testing::ValuesIn(tree_test::SharedMeshFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param)
                         { return tree_test::MeshTestName(param.param); });

// Splitting every node of a 600,000-triangle tree hands out ids up to 1,199,999, beyond what a
// 20-bit id field holds: chains must still find their own entries all the way down.
TEST(TriangleBoxTreeLargeMeshTest, FullySplitTreeBeyondTwentyBitIdsKeepsEveryChainIntact)
{
    TriangleMesh mesh;
    tree_test::MakeTorus(1000, 300, mesh);
    const int count = mesh.GetTriangleCount();
    ASSERT_EQ(count, 600000);
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    tree.Build();
    std::vector<int> rank(std::size_t(count), -1);
    int next = 0;
    RankLeaves(tree, *tree.GetRoot(), rank, next);
    EXPECT_EQ(next, count);
    EXPECT_EQ(tree.GetNextNodeId(), std::uint32_t(2 * count));
    EXPECT_GT(tree.GetNextNodeId(), 1u << 20);
    if (!SANITIZED)  // the order check on small meshes covers the sanitizer build
    {
        EXPECT_EQ(rank, ReferenceRank(Soup(mesh)));
    }

    // Every entry names the leaf made from it.
    std::vector<std::uint32_t> leafOf(std::size_t(count), 0);
    std::vector<const BoxTreeNode*> stack{tree.GetRoot()};
    while (!stack.empty())
    {
        const BoxTreeNode* node = stack.back();
        stack.pop_back();
        if (node->IsLeaf())
        {
            leafOf[std::size_t(node->GetTriangle())] = node->id;
        }
        else
        {
            stack.push_back(node->left);
            stack.push_back(node->right);
        }
    }
    int misnamed = 0;
    for (int e = 0; e < tree.GetEntryCount(); ++e)
    {
        misnamed += tree.GetEntry(e).node == leafOf[std::size_t(tree.GetEntry(e).triangle)] ? 0 : 1;
    }
    EXPECT_EQ(misnamed, 0);
}

TEST(TriangleBoxTreeLargeMeshTest, PicksAndNearestPointsMatchBruteForceOnMillionsOfTriangles)
{
    // 1,200,000 triangles: more than the 2^19 a 20-bit node id field could serve.
    TriangleMesh mesh;
    tree_test::MakeTorus(1000, 600, mesh);
    ASSERT_EQ(mesh.GetTriangleCount(), 1200000);
    CheckMesh(mesh, SANITIZED ? 50 : 1000, false, 29);
}

// The pruning is what keeps queries on a large mesh fast: each must leave only a small part of
// the 1,200,000 triangles to the exact tests. Measured here: rays test at most 191 triangles (8
// on average), points at most 8,818 (2,433 on average; the left-first order often reaches the
// near side of a split second). The bounds leave room for that and fail long before a query
// tests everything.
TEST(TriangleBoxTreeLargeMeshTest, QueriesTestFewOfMillionsOfTriangles)
{
    TriangleMesh mesh;
    tree_test::MakeTorus(1000, 600, mesh);
    const Soup soup(mesh);
    TriangleBoxTree tree;
    tree.SetMesh(mesh);
    struct Case
    {
        const char* name;
        bool rays;
        int most;
        int mean;
    };
    const Case cases[] = {
        {"rays", true, 1000, 50},
        {"points", false, 40000, 10000},
    };
    const int count = SANITIZED ? 200 : 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Query> queries =
            c.rays ? MakeRays(soup, count, 31) : MakePoints(soup, count, 37);
        std::int64_t total = 0;
        int most = 0;
        int answered = 0;
        for (const Query& q : queries)
        {
            Vector3f point;
            int triangle = InvalidID;
            const bool found = c.rays ? tree.Pick(q.origin, q.direction, point, triangle)
                                      : tree.FindNearest(q.origin, point, triangle);
            answered += found ? 1 : 0;
            total += tree.GetTestedTriangleCount();
            most = std::max(most, tree.GetTestedTriangleCount());
        }
        EXPECT_GT(answered, count / 2);
        EXPECT_LE(most, c.most);
        EXPECT_LE(total, std::int64_t(c.mean) * count);
    }
}

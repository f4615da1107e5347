#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BigMesh.h"
#include "kit/IntrRay3Triangle3.h"
#include "kit/Triangle3.h"
#include "mesh/TriangleMesh.h"
#include "spatial/TriangleBoxTree.h"

using Wm4::Vector3f;

namespace
{

constexpr int DRAG_PICKS = 200;

// Bunny subdivided rounds times (0: the shared file itself), loaded once per run.
const TriangleMesh* Bunny(int rounds)
{
    static std::map<int, std::unique_ptr<TriangleMesh>> cache;
    auto found = cache.find(rounds);
    if (found != cache.end())
    {
        return found->second.get();
    }
    auto mesh = std::make_unique<TriangleMesh>();
    if (!bench::LoadMesh(bench::BunnyPath(rounds), *mesh))
    {
        return nullptr;
    }
    return (cache[rounds] = std::move(mesh)).get();
}

struct Ray
{
    Vector3f origin;
    Vector3f direction;
};

// A drag: rays from a camera at (0, 0, 4) looking at the origin, through a line of pixels that
// sweeps across the bunny (and off it at both ends).
std::vector<Ray> DragRays()
{
    std::vector<Ray> rays;
    const Vector3f eye(0, 0, 4);
    for (int i = 0; i < DRAG_PICKS; ++i)
    {
        const float x = -0.3f + 0.6f * float(i) / float(DRAG_PICKS - 1);
        const Vector3f d(x, 0.05f, -1.0f);
        rays.push_back(Ray{eye, d * (1.0f / d.Length())});
    }
    return rays;
}

// Points just off the surface: centroids of random triangles moved 0.01 along the face normal.
std::vector<Vector3f> NearPoints(const TriangleMesh& mesh, int count)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pick(0, mesh.GetMaxTriangleID() - 1);
    std::vector<Vector3f> points;
    while (int(points.size()) < count)
    {
        const int t = pick(random);
        Vector3f p[3];
        mesh.GetTrianglePositions(t, p, nullptr);
        const Vector3f n = (p[1] - p[0]).Cross(p[2] - p[0]);
        const float length = n.Length();
        if (length > 0.0f)
        {
            points.push_back((p[0] + p[1] + p[2]) * 0.33333334f + n * (0.01f / length));
        }
    }
    return points;
}

void SetCounters(benchmark::State& state, const TriangleMesh& mesh, int queries)
{
    state.counters["triangles"] = mesh.GetTriangleCount();
    state.counters["per_query"] =
        benchmark::Counter(double(queries), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

// SetMesh, then one pick through the middle of the view: the build and the splits on its way.
void FirstPick(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    TriangleBoxTree tree;
    Vector3f hit;
    int triangle = InvalidID;
    const Vector3f d =
        Vector3f(0.01f, 0.05f, -1.0f) * (1.0f / Vector3f(0.01f, 0.05f, -1.0f).Length());
    for (auto _ : state)
    {
        tree.SetMesh(*mesh);
        benchmark::DoNotOptimize(tree.Pick(Vector3f(0, 0, 4), d, hit, triangle));
    }
    SetCounters(state, *mesh, 1);
}

// One drag of 200 picks right after binding: each pick splits what the ones before left.
void ColdDrag(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    const std::vector<Ray> rays = DragRays();
    TriangleBoxTree tree;
    Vector3f hit;
    int triangle = InvalidID;
    for (auto _ : state)
    {
        state.PauseTiming();
        tree.SetMesh(*mesh);
        tree.Pick(rays[0].origin, rays[0].direction, hit, triangle);
        state.ResumeTiming();
        for (const Ray& ray : rays)
        {
            benchmark::DoNotOptimize(tree.Pick(ray.origin, ray.direction, hit, triangle));
        }
    }
    SetCounters(state, *mesh, DRAG_PICKS);
}

// The same drag again over the part of the tree the first one split: the steady state.
void SteadyDrag(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    const std::vector<Ray> rays = DragRays();
    TriangleBoxTree tree;
    tree.SetMesh(*mesh);
    Vector3f hit;
    int triangle = InvalidID;
    for (const Ray& ray : rays)
    {
        tree.Pick(ray.origin, ray.direction, hit, triangle);
    }
    for (auto _ : state)
    {
        for (const Ray& ray : rays)
        {
            benchmark::DoNotOptimize(tree.Pick(ray.origin, ray.direction, hit, triangle));
        }
    }
    SetCounters(state, *mesh, DRAG_PICKS);
}

// Nearest surface points to 200 points just off the surface, after a first pass over them.
void SteadyNearest(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    const std::vector<Vector3f> points = NearPoints(*mesh, DRAG_PICKS);
    TriangleBoxTree tree;
    tree.SetMesh(*mesh);
    Vector3f closest;
    int triangle = InvalidID;
    for (const Vector3f& p : points)
    {
        tree.FindNearest(p, closest, triangle);
    }
    for (auto _ : state)
    {
        for (const Vector3f& p : points)
        {
            benchmark::DoNotOptimize(tree.FindNearest(p, closest, triangle));
        }
    }
    SetCounters(state, *mesh, DRAG_PICKS);
}

// The same nearest-point queries on a freshly bound tree each time: build and splits included.
void ColdNearest(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    const std::vector<Vector3f> points = NearPoints(*mesh, DRAG_PICKS);
    TriangleBoxTree tree;
    Vector3f closest;
    int triangle = InvalidID;
    for (auto _ : state)
    {
        state.PauseTiming();
        tree.SetMesh(*mesh);
        tree.FindNearest(points[0], closest, triangle);
        state.ResumeTiming();
        for (const Vector3f& p : points)
        {
            benchmark::DoNotOptimize(tree.FindNearest(p, closest, triangle));
        }
    }
    SetCounters(state, *mesh, DRAG_PICKS);
}

// The drag's picks by testing every triangle of the mesh with the kit, nearest hit kept.
void BruteForcePick(benchmark::State& state, int rounds)
{
    const TriangleMesh* mesh = Bunny(rounds);
    if (mesh == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    const std::vector<Ray> rays = DragRays();
    const int picks = 20;  // every tenth ray of the drag
    for (auto _ : state)
    {
        for (int r = 0; r < picks; ++r)
        {
            const Ray& ray = rays[std::size_t(r * (DRAG_PICKS / picks))];
            const Wm4::Ray3f kitRay(ray.origin, ray.direction);
            float best = 3.4028235e38f;
            int bestTriangle = InvalidID;
            for (TriangleIterator it = mesh->BeginTriangles(), end = mesh->EndTriangles();
                 it != end; ++it)
            {
                Vector3f p[3];
                mesh->GetTrianglePositions(*it, p, nullptr);
                const Wm4::Triangle3f triangle(p[0], p[1], p[2]);
                Wm4::IntrRay3Triangle3<float> intersector(kitRay, triangle);
                if (intersector.Find())
                {
                    const Vector3f h = ray.origin + ray.direction * intersector.GetRayT();
                    const float d = (h - ray.origin).Length();
                    if (d < best)
                    {
                        best = d;
                        bestTriangle = *it;
                    }
                }
            }
            benchmark::DoNotOptimize(bestTriangle);
        }
    }
    SetCounters(state, *mesh, picks);
}

}  // namespace

int main(int argc, char** argv)
{
    struct Mesh
    {
        const char* name;
        int rounds;
    };
    const Mesh meshes[] = {{"bunny75k", 0}, {"bunny1.2M", 2}, {"bunny4.8M", 3}};
    // A run of 1 iteration measures a cold structure; 0 lets the library pick the count.
    struct Case
    {
        const char* name;
        void (*run)(benchmark::State&, int);
        int iterations;
        int repetitions;
    };
    const Case cases[] = {
        {"FirstPick", FirstPick, 1, 7},         {"ColdDrag", ColdDrag, 1, 5},
        {"SteadyDrag", SteadyDrag, 0, 5},       {"ColdNearest", ColdNearest, 1, 5},
        {"SteadyNearest", SteadyNearest, 0, 5}, {"BruteForcePick", BruteForcePick, 1, 3}};
    for (const Mesh& m : meshes)
    {
        const int rounds = m.rounds;
        for (const Case& c : cases)
        {
            auto* bench = benchmark::RegisterBenchmark((std::string(c.name) + "/" + m.name).c_str(),
                                                       [run = c.run, rounds](benchmark::State& s)
                                                       { run(s, rounds); });
            if (c.iterations > 0)
            {
                bench->Iterations(c.iterations);
            }
            bench->Repetitions(c.repetitions)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Times GeodesicParameterizer on the shared meshes, on subdivided bunnies, and on variants with
 * shifted copies or one stray vertex. A benchmark asks Cached for a Scene, which LoadScene builds
 * on the first request, and passes it to a driver; BM_Initialize runs its own loop. SteadyState
 * warms the generator up before timing, while FirstCompute binds it again before each timed call.
 * Scenes live for the whole run and are shared between benchmarks, so a benchmark must not move or
 * add geometry in them; SteadyState writes to the mesh only through WriteUVs.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BigMesh.h"
#include "geometry/GeometryHelpers.h"
#include "param/GeodesicParameterizer.h"
#include "param/ParamTestSupport.h"

namespace
{

// A mesh with one fixed decal placement on it, so that benchmarks of the same scene start from the
// same spot and their times can be compared.
struct Scene
{
    TriangleMesh mesh;
    // Measured over the whole mesh once copies and outlier are in; the drivers add it to the decal
    // radius to get the limit for Compute.
    float longest = 0.0f;
    Wm4::Vector3f centre;
    LocalFrame frame;
};

/// The mesh with a UV set, and a decal centre at the centroid of a triangle near the middle of
/// the triangle list, framed by that triangle's normal.
std::unique_ptr<Scene> LoadScene(const std::string& path, int copies = 0, bool outlier = false)
{
    auto scene = std::make_unique<Scene>();
    if (!paramtest::LoadObj(path, scene->mesh))
    {
        return nullptr;
    }
    if (copies > 0)
    {
        // The file is read a second time because scene->mesh grows in the loop below; each copy
        // has to start from the plain mesh.
        TriangleMesh original;
        paramtest::LoadObj(path, original);
        TriangleMesh shifted;
        for (int c = 1; c <= copies; ++c)
        {
            shifted.Clear(false);
            for (VertexIterator it = original.BeginVertices(), end = original.EndVertices();
                 it != end; ++it)
            {
                Wm4::Vector3f p, n;
                original.GetVertex(*it, p, &n);
                shifted.AppendVertex(p + Wm4::Vector3f(10.0f * float(c), 0.0f, 0.0f), &n);
            }
            for (TriangleIterator it = original.BeginTriangles(), end = original.EndTriangles();
                 it != end; ++it)
            {
                int v[3];
                original.GetTriangle(*it, v);
                // The corner IDs are passed on unchanged, so they are right only while shifted
                // numbers its vertices as original does. Clearing shifted on each round and
                // appending in iteration order keeps the two in step.
                shifted.AppendTriangle(v[0], v[1], v[2]);
            }
            std::vector<int> remap(std::size_t(shifted.GetMaxVertexID()));
            scene->mesh.AppendMesh(shifted, remap);
        }
    }
    if (outlier)
    {
        paramtest::AddOutlier(scene->mesh);
    }
    // SteadyState writes to UV set 0, so the mesh needs at least one set.
    scene->mesh.AppendUVSet();
    float minimum, average;
    scene->mesh.GetEdgeLengthStats(minimum, scene->longest, average);
    Wm4::Vector3f p[3];
    // Dividing by copies + 1 keeps the pick in the first, unshifted mesh, on the same triangle
    // whatever the number of copies. With 1000 triangles and 20 copies, 21000 / 2 / 21 gives 500,
    // as does 1000 / 2 without copies.
    scene->mesh.GetTrianglePositions(scene->mesh.GetTriangleCount() / 2 / (copies + 1), p, nullptr);
    scene->centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
    // The cross product follows the winding, and its length is twice the triangle's area, so it is
    // scaled to unit length before it orients the frame.
    Wm4::Vector3f normal = (p[1] - p[0]).Cross(p[2] - p[0]);
    Normalize(normal);
    scene->frame = LocalFrame(scene->centre, normal);
    return scene;
}

/// The shared mesh key, or the bunny subdivided once or twice ("bunny1", "bunny2"), loaded once.
Scene* Cached(const std::string& key, int copies = 0, bool outlier = false)
{
    // Holding the scenes by unique_ptr keeps the returned pointers valid when the vector grows and
    // moves its entries.
    static std::vector<std::pair<std::string, std::unique_ptr<Scene>>> cache;
    // The name covers everything that shapes the scene: "bunny" with 20 copies becomes "bunny+20",
    // and "bunny1" with the stray vertex "bunny1+0+outlier". A new LoadScene option has to be
    // added here too, or two different scenes would share one entry.
    const std::string name = key + "+" + std::to_string(copies) + (outlier ? "+outlier" : "");
    for (auto& entry : cache)
    {
        if (entry.first == name)
        {
            return entry.second.get();
        }
    }
    std::string path = key == "bunny1"   ? bench::BunnyPath(1)
                       : key == "bunny2" ? bench::BunnyPath(2)
                                         : paramtest::MeshPath(key + ".obj");
    // Nothing is cached here, so the next request tries to make the file again. A load that fails
    // below is cached as a null Scene and is not retried.
    if (path.empty())
    {
        return nullptr;
    }
    cache.emplace_back(name, LoadScene(path, copies, outlier));
    return cache.back().second.get();
}

void SteadyState(benchmark::State& state, Scene* scene, float radius)
{
    if (scene == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    GeodesicParameterizer generator;
    generator.Initialize(scene->mesh);
    const float limit = radius + scene->longest;
    // This untimed pass does the work that only the first computation after a binding needs, so
    // the loop measures repeated computations alone.
    generator.Compute(scene->centre, limit, scene->frame);
    generator.WriteUVs(scene->mesh, 0);
    for (auto _ : state)
    {
        generator.Compute(scene->centre, limit, scene->frame);
        generator.WriteUVs(scene->mesh, 0);
        // Makes the compiler treat the UVs as read, so the writes cannot be optimised away.
        benchmark::ClobberMemory();
    }
    const double reached = double(generator.GetVisited().size());
    state.counters["reached"] = reached;
    // The inverted rate is seconds per reached vertex: 1000 vertices over 500 iterations in 2 s
    // gives 2 / 500000, or 4 microseconds.
    state.counters["per_vertex"] =
        benchmark::Counter(reached * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DefaultDecal(benchmark::State& state, const char* name)
{
    SteadyState(state, Cached(name), 0.3f);
}
BENCHMARK_CAPTURE(BM_DefaultDecal, lion_head, "lion-head")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DefaultDecal, bunny, "bunny")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DefaultDecal, bunny_subdivided_twice, "bunny2")->Unit(benchmark::kMicrosecond);

void BM_DefaultDecalBunnyWithCopies(benchmark::State& state)
{
    // With 20 copies the mesh has 21 times the triangles, but the decal keeps its place and
    // radius, so the two runs show what unrelated geometry costs.
    SteadyState(state, Cached("bunny", int(state.range(0))), 0.3f);
}
BENCHMARK(BM_DefaultDecalBunnyWithCopies)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// With one stray vertex 10^5 away, the decal reaches every vertex.
void BM_DefaultDecalWithOutlier(benchmark::State& state, const char* name)
{
    SteadyState(state, Cached(name, 0, true), 0.3f);
}
BENCHMARK_CAPTURE(BM_DefaultDecalWithOutlier, bunny_subdivided_once, "bunny1")
    ->Unit(benchmark::kMillisecond);

void BM_Radius(benchmark::State& state, const char* name)
{
    // Arguments are integers, so the radius is given in tenths: 1 to 10 stand for 0.1 to 1.0.
    SteadyState(state, Cached(name), float(state.range(0)) / 10.0f);
}
BENCHMARK_CAPTURE(BM_Radius, bunny, "bunny")->DenseRange(1, 10)->Unit(benchmark::kMicrosecond);
// Steps of 3 give the arguments 1, 4, 7 and 10, which are the radii 0.1, 0.4, 0.7 and 1.0.
BENCHMARK_CAPTURE(BM_Radius, bunny_subdivided_twice, "bunny2")
    ->DenseRange(1, 10, 3)
    ->Unit(benchmark::kMicrosecond);

/// The first computation after a binding: the grid and every neighbour list.
void FirstCompute(benchmark::State& state, Scene* scene)
{
    if (scene == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    GeodesicParameterizer generator;
    for (auto _ : state)
    {
        // Initialize has to run in each iteration, or only the first Compute would be a first one;
        // pausing keeps its cost out of the result.
        state.PauseTiming();
        generator.Initialize(scene->mesh);
        state.ResumeTiming();
        generator.Compute(scene->centre, 0.3f + scene->longest, scene->frame);
    }
    state.counters["vertices"] = double(generator.GetRecordCount());
    state.counters["reached"] = double(generator.GetVisited().size());
}

void BM_FirstCompute(benchmark::State& state, const char* name)
{
    FirstCompute(state, Cached(name));
}
BENCHMARK_CAPTURE(BM_FirstCompute, bunny, "bunny")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstCompute, fandisk, "fandisk")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstCompute, bunny_subdivided_once, "bunny1")->Unit(benchmark::kMillisecond);
// The count is fixed because the library picks one from the timed part alone, and the paused
// Initialize adds to the real duration of each iteration.
BENCHMARK_CAPTURE(BM_FirstCompute, bunny_subdivided_twice, "bunny2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One stray vertex 10^5 away puts every record within the neighbour radius of every other, and
// the front reaches the whole mesh; the lists still cost what the records' own spacing asks, so
// this stays within a small factor of the same mesh without it (bunny_subdivided_once above).
void BM_FirstComputeWithOutlier(benchmark::State& state, const char* name)
{
    FirstCompute(state, Cached(name, 0, true));
}
BENCHMARK_CAPTURE(BM_FirstComputeWithOutlier, bunny_subdivided_once, "bunny1")
    ->Unit(benchmark::kMillisecond);

void BM_Initialize(benchmark::State& state, const char* name)
{
    Scene* scene = Cached(name);
    if (scene == nullptr)
    {
        state.SkipWithError("mesh not available");
        return;
    }
    // One generator is bound repeatedly, so iterations after the first measure binding a generator
    // that has been bound before.
    GeodesicParameterizer generator;
    for (auto _ : state)
    {
        generator.Initialize(scene->mesh);
    }
}
BENCHMARK_CAPTURE(BM_Initialize, bunny_subdivided_twice, "bunny2")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

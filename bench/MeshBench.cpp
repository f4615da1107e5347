/*
 * Times the stripping of dangling triangles and the copying and appending of a large mesh, and
 * measures how much heap the last two take. Global operator new and delete are replaced so that
 * heapNow follows the live bytes and heapPeak their highest level; MeasureMemory resets the peak,
 * runs the operation once and reads both. The timed loops follow separately on fresh target
 * meshes, with building and freeing paused out. BigMesh supplies one shared source, and a
 * benchmark that gets null from it reports an error instead of running.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BigMesh.h"
#include "mesh/TriangleMesh.h"

// Heap accounting for the memory figures: every allocation of the process is counted by its
// usable size, so the peak over a copy is what the copy really holds at once.
namespace
{

// Constant-initialised, so both are ready for allocations made by static constructors that run
// before main.
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};

void* Counted(void* p)
{
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    const long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load();
    // Raises the peak to `now` unless another thread has already set it higher. A failed exchange
    // reloads `peak`, so the condition tests the current value and the body stays empty.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now))
    {
    }
    return p;
}

void Uncounted(void* p)
{
    // The size has to be read before free, while the block is still valid. It is the same usable
    // size that Counted added, so the two cancel out.
    if (p != nullptr)
    {
        heapNow -= static_cast<long long>(malloc_usable_size(p));
        std::free(p);
    }
}

}  // namespace

void* operator new(std::size_t size)
{
    // malloc(0) may return null, which Counted would take for exhaustion, so an empty request
    // becomes one byte.
    return Counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size)
{
    return Counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* p) noexcept
{
    Uncounted(p);
}
void operator delete[](void* p) noexcept
{
    Uncounted(p);
}
// The size passed in is ignored: malloc_usable_size can exceed it, and subtracting the smaller
// number would make heapNow drift upwards.
void operator delete(void* p, std::size_t) noexcept
{
    Uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Uncounted(p);
}

namespace
{

// ru_maxrss is in kilobytes on Linux. It is a high-water mark for the whole life of the process
// and never falls.
long long MaxRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

/// A closed torus of 2 * rings * sides triangles, with a strip of `dangling` triangles hanging
/// off vertex 0 by that vertex alone: strip vertex k + 2 has only triangle k - 1 ... k + 1, so
/// stripping peels the strip from its far end, one triangle per step.
void BuildTorusWithStrip(TriangleMesh& mesh, int rings, int sides, int dangling)
{
    mesh.Clear(false);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < rings; ++i)
    {
        for (int j = 0; j < sides; ++j)
        {
            const double u = 2 * pi * i / rings, v = 2 * pi * j / sides;
            const double r = 2.0 + 0.5 * std::cos(v);
            mesh.AppendVertex(Wm4::Vector3f(float(r * std::cos(u)), float(r * std::sin(u)),
                                            float(0.5 * std::sin(v))),
                              nullptr);
        }
    }
    for (int i = 0; i < rings; ++i)
    {
        for (int j = 0; j < sides; ++j)
        {
            // Grid point (i, j) is vertex i * sides + j, which relies on ids running from 0 in
            // append order after Clear. The modulo closes both directions: with 100 rings of 50
            // sides, i = 99 and j = 49 give a = 4999, b = 49, c = 4950 and d = 0.
            const int a = i * sides + j, b = ((i + 1) % rings) * sides + j;
            const int c = i * sides + (j + 1) % sides,
                      d = ((i + 1) % rings) * sides + (j + 1) % sides;
            mesh.AppendTriangle(a, b, d);
            mesh.AppendTriangle(a, d, c);
        }
    }
    // Starts at torus vertex 0 and gains dangling + 1 new vertices. For dangling = 3 that makes
    // five entries and the triangles (0, 1, 2), (1, 2, 3) and (2, 3, 4) by strip index; only entry
    // 4 is in a single triangle.
    std::vector<int> strip = {0};
    for (int k = 0; k <= dangling; ++k)
    {
        strip.push_back(
            mesh.AppendVertex(Wm4::Vector3f(3.0f + 0.01f * k, float(k % 2), 0.0f), nullptr));
    }
    for (int k = 0; k < dangling; ++k)
    {
        mesh.AppendTriangle(strip[size_t(k)], strip[size_t(k) + 1], strip[size_t(k) + 2]);
    }
}

void BM_RemoveDanglingTriangles(benchmark::State& state)
{
    const int dangling = int(state.range(0));
    TriangleMesh mesh;
    int removed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        BuildTorusWithStrip(mesh, 100, 50, dangling);
        const int before = mesh.GetTriangleCount();
        state.ResumeTiming();
        mesh.RemoveDanglingTriangles();
        state.PauseTiming();
        removed = before - mesh.GetTriangleCount();
        state.ResumeTiming();
    }
    // The closed torus must survive and the strip must go completely; with another count the time
    // would belong to different work.
    if (removed != dangling)
    {
        state.SkipWithError("the strip was not removed whole");
        return;
    }
    state.SetItemsProcessed(state.iterations() * removed);
    state.counters["removals"] = removed;
    state.counters["time_per_removal"] =
        benchmark::Counter(double(removed), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveDanglingTriangles)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

/// The plain form of stripping: walk from the smallest id after every removal. Kept as the
/// yardstick that the ordered set of single-triangle vertices replaces (same removals, same
/// order, quadratic time).
void RemoveDanglingByRestartingWalk(TriangleMesh& mesh)
{
    for (;;)
    {
        int single = InvalidID;
        for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
        {
            if (mesh.GetVertexTriangleCount(*it) == 1)
            {
                single = *it;
                break;
            }
        }
        if (single == InvalidID)
        {
            return;
        }
        // The cursor needs its vertex before BeginVertexTriangles, and the first triangle it
        // yields is the sole one there. The walk has ended by now, so its iterators are gone when
        // the mesh changes.
        NeighbourCursor cursor;
        cursor.vertex = single;
        mesh.BeginVertexTriangles(cursor);
        mesh.RemoveTriangle(mesh.NextVertexTriangle(cursor));
    }
}

void BM_RemoveDanglingByRestartingWalk(benchmark::State& state)
{
    const int dangling = int(state.range(0));
    TriangleMesh mesh;
    for (auto _ : state)
    {
        state.PauseTiming();
        BuildTorusWithStrip(mesh, 100, 50, dangling);
        state.ResumeTiming();
        RemoveDanglingByRestartingWalk(mesh);
    }
    state.SetItemsProcessed(state.iterations() * dangling);
    state.counters["time_per_removal"] =
        benchmark::Counter(double(dangling), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveDanglingByRestartingWalk)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The bunny subdivided twice (1,206,528 triangles), made once under /tmp and read once per run.
const TriangleMesh* BigMesh()
{
    // The static keeps ownership. A failed load resets it, so the caller gets null and the next
    // call tries again.
    static std::unique_ptr<TriangleMesh> mesh;
    if (!mesh)
    {
        mesh = std::make_unique<TriangleMesh>();
        if (!bench::LoadMesh(bench::BunnyPath(2), *mesh))
        {
            mesh.reset();
        }
    }
    return mesh.get();
}

/// One copy into a fresh mesh, measured for heap use: the peak above the starting level and
/// what stays held afterwards, per source triangle.
template <typename Operation>
void MeasureMemory(benchmark::State& state, const TriangleMesh& source, Operation operation)
{
    const long long rssBefore = MaxRssBytes();
    const long long before = heapNow.load();
    // Earlier work may have pushed the peak higher; starting from the present level ties it to
    // this operation.
    heapPeak = before;
    {
        // Allocated after the baseline, so the mesh object counts too. The counters are read while
        // it is alive, since the kept figure would otherwise miss what it holds.
        auto target = std::make_unique<TriangleMesh>();
        operation(*target);
        const double triangles = double(source.GetTriangleCount());
        state.counters["triangles"] = triangles;
        state.counters["heap_peak_B_per_tri"] = double(heapPeak.load() - before) / triangles;
        state.counters["heap_kept_B_per_tri"] = double(heapNow.load() - before) / triangles;
        // Grows only when the process exceeds its earlier maximum, so it can be 0 even when the
        // operation used much memory.
        state.counters["maxrss_delta_B_per_tri"] = double(MaxRssBytes() - rssBefore) / triangles;
    }
}

template <typename Operation>
void TimeIntoFreshMeshes(benchmark::State& state, Operation operation)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto target = std::make_unique<TriangleMesh>();
        state.ResumeTiming();
        operation(*target);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
}

void BM_CopyBigMesh(benchmark::State& state)
{
    const TriangleMesh* source = BigMesh();
    if (source == nullptr)
    {
        state.SkipWithError("cannot make or read the big mesh");
        return;
    }
    const auto copy = [source](TriangleMesh& target) { target.Copy(*source); };
    MeasureMemory(state, *source, copy);
    TimeIntoFreshMeshes(state, copy);
    state.SetItemsProcessed(state.iterations() * source->GetTriangleCount());
    state.counters["time_per_tri"] = benchmark::Counter(
        double(source->GetTriangleCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyBigMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AppendBigMesh(benchmark::State& state)
{
    const TriangleMesh* source = BigMesh();
    if (source == nullptr)
    {
        state.SkipWithError("cannot make or read the big mesh");
        return;
    }
    std::vector<int> remap;
    const auto append = [source, &remap](TriangleMesh& target)
    {
        // One slot per source vertex id. The first call, inside MeasureMemory, allocates the table
        // and its bytes count in the heap figures; the timed calls reuse the capacity and pay only
        // for refilling it.
        remap.assign(size_t(source->GetMaxVertexID()), 0);
        target.AppendMesh(*source, remap);
    };
    MeasureMemory(state, *source, append);
    TimeIntoFreshMeshes(state, append);
    state.SetItemsProcessed(state.iterations() * source->GetTriangleCount());
    state.counters["time_per_tri"] = benchmark::Counter(
        double(source->GetTriangleCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AppendBigMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "geometry/LocalFrame.h"
#include "mesh/TriangleMesh.h"
#include "param/GeodesicParameterizer.h"

// Reading and copying a closed fan of N triangles around one vertex, as a disc or cone cap of a
// CAD export is triangulated, and the first computation of the decal on it. Every step is
// linear in the work, so the time per triangle ("per_triangle") and per vertex ("per_vertex")
// stays flat from 10,000 to 80,000 triangles.
namespace
{

constexpr double PI = 3.14159265358979323846;

/// The fan's OBJ file: the centre first, then the rim counter-clockwise, one shared normal.
std::string WriteFan(int triangles)
{
    const std::string path = "/tmp/tessival-bench-fan-" + std::to_string(triangles) + ".obj";
    std::ofstream out(path);
    out << "v 0 0 0\n";
    for (int i = 0; i < triangles; ++i)
    {
        const double angle = 2.0 * PI * i / triangles;
        out << "v " << std::cos(angle) << " " << std::sin(angle) << " 0\n";
    }
    out << "vn 0 0 1\n";
    for (int i = 0; i < triangles; ++i)
    {
        const int next = i + 1 == triangles ? 2 : i + 3;
        out << "f 1//1 " << i + 2 << "//1 " << next << "//1\n";
    }
    return path;
}

void SetCounters(benchmark::State& state, const TriangleMesh& mesh)
{
    state.counters["triangles"] = double(mesh.GetTriangleCount());
    state.counters["per_triangle"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_ReadFan(benchmark::State& state)
{
    const std::string path = WriteFan(int(state.range(0)));
    TriangleMesh mesh;
    std::string error;
    for (auto _ : state)
    {
        if (!mesh.ReadOBJ(path, error))
        {
            state.SkipWithError("ReadOBJ failed");
            break;
        }
        benchmark::DoNotOptimize(mesh.GetTriangleCount());
    }
    SetCounters(state, mesh);
    std::remove(path.c_str());
}

/// Reads a fan of state.range(0) triangles through a file that is removed again.
void LoadFan(benchmark::State& state, TriangleMesh& mesh)
{
    const std::string path = WriteFan(int(state.range(0)));
    std::string error;
    if (!mesh.ReadOBJ(path, error))
    {
        state.SkipWithError("ReadOBJ failed");
    }
    std::remove(path.c_str());
}

void BM_CopyFan(benchmark::State& state)
{
    TriangleMesh mesh;
    LoadFan(state, mesh);
    TriangleMesh copy;
    for (auto _ : state)
    {
        copy.Copy(mesh);
        benchmark::DoNotOptimize(copy.GetTriangleCount());
    }
    SetCounters(state, copy);
}

/// The first computation after a binding, with the decal at the centroid of the first triangle:
/// the grid, every neighbour list (the centre's holds 15 of N records at distance 1, every rim
/// vertex's its 15 nearest along the rim) and the front of the default decal.
void BM_FirstComputeFan(benchmark::State& state)
{
    TriangleMesh mesh;
    LoadFan(state, mesh);
    float minimum, longest, average;
    mesh.GetEdgeLengthStats(minimum, longest, average);
    Wm4::Vector3f p[3];
    mesh.GetTrianglePositions(0, p, nullptr);
    const Wm4::Vector3f centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
    const LocalFrame frame(centre, Wm4::Vector3f::UNIT_Z);
    GeodesicParameterizer generator;
    for (auto _ : state)
    {
        state.PauseTiming();
        generator.Initialize(mesh);
        state.ResumeTiming();
        generator.Compute(centre, 0.3f + longest, frame);
    }
    state.counters["vertices"] = double(generator.GetRecordCount());
    state.counters["per_vertex"] = benchmark::Counter(
        double(generator.GetRecordCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_ReadFan)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFan)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstComputeFan)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

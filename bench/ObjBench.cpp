/*
 * Compares ReadOBJ with tinyobjloader on one large file and times WriteOBJ. main first obtains the
 * file, then measures peak memory in forked children while its own process is still small, and
 * lastly runs the benchmarks. RatioReporter collects the times as runs are reported and prints the
 * ratio of the two readers at the end. The readers take their path from BIG_MESH, which must
 * therefore be set before the memory measurement and the benchmarks start.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "BigMesh.h"
#include "mesh/TriangleMesh.h"

namespace
{

// The subdivided bunny (about 93 MB), made at run time and never kept in the repository.
std::string BIG_MESH;
const std::string WRITTEN_MESH = "/tmp/tessival-bench-bunny2-written.obj";

bool ParseWithTinyObj(std::size_t& triangles)
{
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning;
    std::string error;
    // The last argument asks for triangulation, so each face entry counted below is one triangle.
    const bool ok = tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error,
                                     BIG_MESH.c_str(), nullptr, true);
    triangles = 0;
    for (const tinyobj::shape_t& shape : shapes)
    {
        triangles += shape.mesh.num_face_vertices.size();
    }
    return ok;
}

void BM_ReadOBJ(benchmark::State& state)
{
    TriangleMesh mesh;
    std::string error;
    for (auto _ : state)
    {
        if (!mesh.ReadOBJ(BIG_MESH, error))
        {
            state.SkipWithError("ReadOBJ failed");
            break;
        }
        benchmark::DoNotOptimize(mesh.GetTriangleCount());
    }
    state.counters["triangles"] = double(mesh.GetTriangleCount());
}

void BM_TinyObjLoader(benchmark::State& state)
{
    std::size_t triangles = 0;
    for (auto _ : state)
    {
        if (!ParseWithTinyObj(triangles))
        {
            state.SkipWithError("tinyobjloader failed");
            break;
        }
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = double(triangles);
}

void BM_WriteOBJ(benchmark::State& state)
{
    TriangleMesh mesh;
    std::string error;
    // Read once outside the loop, so only writing is timed.
    mesh.ReadOBJ(BIG_MESH, error);
    for (auto _ : state)
    {
        if (!mesh.WriteOBJ(WRITTEN_MESH, error))
        {
            state.SkipWithError("WriteOBJ failed");
            break;
        }
    }
    std::remove(WRITTEN_MESH.c_str());
}

BENCHMARK(BM_ReadOBJ)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TinyObjLoader)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteOBJ)->Unit(benchmark::kMillisecond)->MinTime(2.0);

/// Console output plus the read time as a ratio of tinyobjloader's, from the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            // Aggregates such as means are skipped. The key is the bare function name, without
            // suffixes such as the minimum time; a repeated benchmark keeps its latest time.
            if (run.run_type == Run::RT_Iteration)
            {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto read = times.find("BM_ReadOBJ");
        const auto tiny = times.find("BM_TinyObjLoader");
        // A filter can leave either benchmark out, and then no ratio is printed. Both report in
        // milliseconds, so the units cancel.
        if (read != times.end() && tiny != times.end() && tiny->second > 0)
        {
            std::cout << "ReadOBJ / tinyobjloader time ratio: " << read->second / tiny->second
                      << " (goal: at most 1.5)" << std::endl;
        }
    }

private:
    std::map<std::string, double> times;
};

/// Peak resident memory, in MB, of a child process that runs work once.
template <typename Work>
double ChildPeakMegabytes(Work work)
{
    const pid_t child = fork();
    if (child == 0)
    {
        work();
        // _exit skips exit handlers and stream flushing, so output buffered by the parent before
        // the fork is not written twice.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, where getrusage(RUSAGE_CHILDREN) would give the
    // largest of all so far. A failed fork or wait gives -1.
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
    {
        return -1.0;
    }
    return double(usage.ru_maxrss) / 1024.0;
}

void ReportPeakMemory()
{
    // A forked child starts with memory of its parent, so an empty child gives the level to
    // compare the other figures with. Each case has its own child because a peak never falls again
    // within a process.
    const double base = ChildPeakMegabytes([] {});
    const double read = ChildPeakMegabytes(
        []
        {
            TriangleMesh mesh;
            std::string error;
            mesh.ReadOBJ(BIG_MESH, error);
        });
    const double readWrite = ChildPeakMegabytes(
        []
        {
            TriangleMesh mesh;
            std::string error;
            mesh.ReadOBJ(BIG_MESH, error);
            mesh.WriteOBJ(WRITTEN_MESH, error);
        });
    const double tiny = ChildPeakMegabytes(
        []
        {
            std::size_t triangles = 0;
            ParseWithTinyObj(triangles);
        });
    std::remove(WRITTEN_MESH.c_str());
    std::cout << "Peak resident memory (MB): empty process " << base << ", ReadOBJ " << read
              << ", ReadOBJ then WriteOBJ " << readWrite << ", tinyobjloader " << tiny << std::endl;
}

}  // namespace

int main(int argc, char** argv)
{
    BIG_MESH = bench::BunnyPath(2);
    if (BIG_MESH.empty())
    {
        std::cerr << "Cannot make the subdivided bunny with " << MAKE_BIG_MESH << std::endl;
        return 1;
    }
    ReportPeakMemory();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

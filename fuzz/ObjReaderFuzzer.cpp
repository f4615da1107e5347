#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

#include "mesh/TriangleMesh.h"
#include "support/ObjReference.h"

// The first byte of each input chooses a read chunk of 1 to 256 bytes, the rest is an OBJ file.
// The mesh's reader takes the file through chunks of that size, so numbers, words and line ends
// fall across refills of its buffer, and every value it reads, each message it writes and its
// result must equal the plain stream reader's. The mesh is then written and read back: the
// writer's file must read back whole and without a message, again as the plain reader reads it.

namespace
{

/// Swallows what the reader reports outside the comparisons.
class NullBuffer : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
};

NullBuffer nullBuffer;
std::string directory;
std::string inputPath;
std::string outputPath;

void RemoveFiles()
{
    std::remove(inputPath.c_str());
    std::remove(outputPath.c_str());
    rmdir(directory.c_str());
}

objref::Outcome ReadInChunks(const std::string& path, std::size_t chunkSize, TriangleMesh& mesh)
{
    return objref::Capture(
        path,
        [chunkSize](TriangleMesh& target, const std::string& p, std::string& error)
        { return target.ReadOBJ(p, error, chunkSize); },
        mesh);
}

objref::Outcome ReadAsStream(const std::string& path)
{
    return objref::Capture(path, [](TriangleMesh& mesh, const std::string& p, std::string& error)
                           { return objref::ReferenceReadOBJ(mesh, p, error); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/objfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::abort();
    }
    directory = pattern;
    inputPath = directory + "/input.obj";
    outputPath = directory + "/output.obj";
    std::atexit(RemoveFiles);
    std::cerr.rdbuf(&nullBuffer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const std::size_t chunkSize = std::size_t(data[0]) + 1;
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(data + 1, 1, size - 1, file) != size - 1 ||
        std::fclose(file) != 0)
    {
        std::abort();
    }
    TriangleMesh mesh;
    const objref::Outcome read = ReadInChunks(inputPath, chunkSize, mesh);
    if (!read.result || !(read == ReadAsStream(inputPath)))
    {
        __builtin_trap();
    }

    std::string error;
    if (!mesh.WriteOBJ(outputPath, error))
    {
        __builtin_trap();
    }
    TriangleMesh readBack;
    const objref::Outcome back = ReadInChunks(outputPath, chunkSize, readBack);
    if (!back.result || !back.stderrText.empty() || !(back == ReadAsStream(outputPath)) ||
        back.vertexBits.size() != read.vertexBits.size() ||
        back.triangleCorners != read.triangleCorners)
    {
        __builtin_trap();
    }
    return 0;
}

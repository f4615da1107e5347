#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "mesh/TriangleMesh.h"

// Reads each input as an OBJ file, writes the mesh and reads that back: the reader must never
// fail on an open file, and what the writer produces must read back whole.

namespace
{

/// Swallows what the reader reports, so the fuzzer's own output stays readable.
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
    std::FILE* file = std::fopen(inputPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    {
        std::abort();
    }
    TriangleMesh mesh;
    std::string error;
    if (!mesh.ReadOBJ(inputPath, error) || !mesh.WriteOBJ(outputPath, error))
    {
        __builtin_trap();
    }
    TriangleMesh back;
    std::ostringstream messages;
    std::cerr.rdbuf(messages.rdbuf());
    const bool readBack = back.ReadOBJ(outputPath, error);
    std::cerr.rdbuf(&nullBuffer);
    if (!readBack || !messages.str().empty() || back.GetVertexCount() != mesh.GetVertexCount() ||
        back.GetTriangleCount() != mesh.GetTriangleCount() ||
        back.GetEdgeCount() != mesh.GetEdgeCount())
    {
        __builtin_trap();
    }
    return 0;
}

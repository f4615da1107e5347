#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "mesh/TriangleMesh.h"

extern char** environ;

namespace bench
{

/// The shared bunny subdivided `rounds` times (0: the shared file itself). Subdivided files are
/// made at run time under /tmp with make-big-mesh and kept there for later runs; they are never
/// part of the repository. Empty when the file cannot be made.
inline std::string BunnyPath(int rounds)
{
    const std::string input = std::string(SHARED_MESH_DIR) + "/bunny.obj";
    if (rounds == 0)
    {
        return input;
    }
    const std::string path = "/tmp/tessival-bench-bunny-r" + std::to_string(rounds) + ".obj";
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
    {
        return path;
    }
    // Spawned without a shell, into a temporary name renamed when complete, so an interrupted
    // run leaves no partial file under the final name.
    const std::string tool = MAKE_BIG_MESH;
    const std::string count = std::to_string(rounds);
    const std::string partial = path + ".part";
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(input.c_str()),
                    const_cast<char*>(count.c_str()), const_cast<char*>(partial.c_str()), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::rename(partial.c_str(), path.c_str()) != 0)
    {
        return std::string();
    }
    return path;
}

/// Reads an OBJ file with the mesh's own reader; false when it cannot be opened or holds no
/// triangle.
inline bool LoadMesh(const std::string& path, TriangleMesh& mesh)
{
    std::string error;
    return !path.empty() && mesh.ReadOBJ(path, error) && mesh.GetTriangleCount() > 0;
}

}  // namespace bench

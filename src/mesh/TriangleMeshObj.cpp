#include "mesh/TriangleMesh.h"

bool TriangleMesh::ReadOBJ(const std::string& path, std::string& error)
{
    Clear(false);
    error = "Cannot open file " + path;
    return false;
}

bool TriangleMesh::WriteOBJ(const std::string& path, std::string& error) const
{
    (void)path;
    (void)error;
    return false;
}

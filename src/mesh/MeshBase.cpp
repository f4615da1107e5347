/*
 * Keeps each iterator's walk handle matched with the mesh that made it, and stores optional
 * per-vertex UVs and scalars in numbered sets. An iterator never interprets its handle: copying,
 * stepping, comparing, reading and releasing all go through virtual calls on its mesh. The
 * attribute functions index straight into the set lists, so a set must be appended before it is
 * used. Triangle lookups first ask the derived mesh for the corner ids, then read the set at those
 * vertices.
 */
#include "mesh/MeshBase.h"

namespace
{

unsigned int PagesFor(int vertexCount)
{
    // Rounds up to pages of 1024 vertices: 2500 gives 2 + 1 = 3, 2048 gives exactly 2, and 0 gives
    // 0.
    const unsigned int n = unsigned(vertexCount);
    return (n >> 10) + ((n & 1023u) != 0 ? 1u : 0u);
}

}  // namespace

VertexIterator::VertexIterator(const VertexIterator& other)
    : mesh(other.mesh),
      handle(other.handle ? other.mesh->CloneVertexIterator(other.handle) : nullptr)
{
}

VertexIterator& VertexIterator::operator=(const VertexIterator& other)
{
    if (this != &other)
    {
        // With both handles present on one mesh, the existing handle is moved to the new position,
        // which saves a release and a clone.
        if (handle != nullptr && other.handle != nullptr && mesh == other.mesh)
        {
            mesh->AssignVertexIterator(handle, other.handle);
        }
        else
        {
            if (handle != nullptr)
            {
                // The old handle must go back through the old mesh, so this comes before mesh is
                // overwritten.
                mesh->ReleaseVertexIterator(handle);
            }
            mesh = other.mesh;
            // A null source handle, as left by a move, makes this iterator null too.
            handle = other.handle ? mesh->CloneVertexIterator(other.handle) : nullptr;
        }
    }
    return *this;
}

VertexIterator::~VertexIterator()
{
    if (handle != nullptr)
    {
        mesh->ReleaseVertexIterator(handle);
    }
}

int VertexIterator::operator*() const
{
    return mesh->DerefVertexIterator(handle);
}

VertexIterator& VertexIterator::operator++()
{
    mesh->AdvanceVertexIterator(handle);
    return *this;
}

bool VertexIterator::operator==(const VertexIterator& other) const
{
    // Just the handles are compared, by the left iterator's mesh, so both iterators must belong to
    // that mesh.
    return mesh->VertexIteratorsEqual(handle, other.handle);
}

TriangleIterator::TriangleIterator(const TriangleIterator& other)
    : mesh(other.mesh),
      handle(other.handle ? other.mesh->CloneTriangleIterator(other.handle) : nullptr)
{
}

TriangleIterator& TriangleIterator::operator=(const TriangleIterator& other)
{
    if (this != &other)
    {
        if (handle != nullptr && other.handle != nullptr && mesh == other.mesh)
        {
            mesh->AssignTriangleIterator(handle, other.handle);
        }
        else
        {
            if (handle != nullptr)
            {
                mesh->ReleaseTriangleIterator(handle);
            }
            mesh = other.mesh;
            handle = other.handle ? mesh->CloneTriangleIterator(other.handle) : nullptr;
        }
    }
    return *this;
}

TriangleIterator::~TriangleIterator()
{
    if (handle != nullptr)
    {
        mesh->ReleaseTriangleIterator(handle);
    }
}

int TriangleIterator::operator*() const
{
    return mesh->DerefTriangleIterator(handle);
}

TriangleIterator& TriangleIterator::operator++()
{
    mesh->AdvanceTriangleIterator(handle);
    return *this;
}

bool TriangleIterator::operator==(const TriangleIterator& other) const
{
    return mesh->TriangleIteratorsEqual(handle, other.handle);
}

bool MeshBase::HasUVSet(int set) const
{
    // A negative index turns into a huge unsigned number (-1 becomes 4294967295), so one
    // comparison rejects both ends of the range.
    return unsigned(set) < uvSets.size();
}

int MeshBase::AppendUVSet()
{
    // Each set has its own heap allocation, so references from UVSetAt survive growth of the list.
    uvSets.push_back(std::make_unique<UVSet>());
    return int(uvSets.size()) - 1;
}

void MeshBase::InitializeUVSet(int set)
{
    uvSets[set]->Clear();
    uvSets[set]->Resize(PagesFor(GetVertexCount()));
}

bool MeshBase::GetVertexUV(int vertex, int set, Wm4::Vector2f& uv) const
{
    const UVSet& values = *uvSets[set];
    // Without a value, uv keeps what the caller had in it.
    if (!values.Contains(vertex))
    {
        return false;
    }
    uv = values.Get(vertex);
    return true;
}

bool MeshBase::GetTriangleUV(int triangle, int set, Wm4::Vector2f (&uv)[3]) const
{
    int corners[3];
    GetTriangle(triangle, corners);
    return uvSets[set]->Get(corners, uv);
}

bool MeshBase::SetVertexUV(int vertex, int set, const Wm4::Vector2f& uv)
{
    return uvSets[set]->Set(vertex, uv);
}

void MeshBase::ClearUVSet(int set)
{
    uvSets[set]->Clear();
}

bool MeshBase::HasScalarSet(int set) const
{
    return unsigned(set) < scalarSets.size();
}

int MeshBase::AppendScalarSet()
{
    scalarSets.push_back(std::make_unique<ScalarSet>());
    return int(scalarSets.size()) - 1;
}

void MeshBase::InitializeScalarSet(int set)
{
    // Values are dropped before resizing, so none from earlier use of the set carries over.
    scalarSets[set]->Clear();
    scalarSets[set]->Resize(PagesFor(GetVertexCount()));
}

bool MeshBase::GetVertexScalar(int vertex, int set, float& value) const
{
    const ScalarSet& values = *scalarSets[set];
    if (!values.Contains(vertex))
    {
        return false;
    }
    value = values.Get(vertex);
    return true;
}

bool MeshBase::GetTriangleScalar(int triangle, int set, float (&values)[3]) const
{
    int corners[3];
    GetTriangle(triangle, corners);
    return scalarSets[set]->Get(corners, values);
}

bool MeshBase::SetVertexScalar(int vertex, int set, float value)
{
    return scalarSets[set]->Set(vertex, value);
}

void MeshBase::ClearScalarSet(int set)
{
    scalarSets[set]->Clear();
}

void MeshBase::ClearAllUVSets()
{
    // Set indices held by callers stay valid, because the sets are emptied and not removed.
    for (std::unique_ptr<UVSet>& set : uvSets)
    {
        set->Clear();
    }
}

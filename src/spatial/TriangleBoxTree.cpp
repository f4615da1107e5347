#include "spatial/TriangleBoxTree.h"

TriangleBoxTree::TriangleBoxTree() = default;
TriangleBoxTree::~TriangleBoxTree() = default;

void TriangleBoxTree::SetMesh(const MeshBase& mesh) { (void)mesh; }

bool TriangleBoxTree::Pick(const Wm4::Vector3f& origin, const Wm4::Vector3f& direction,
                           Wm4::Vector3f& hit, int& triangle)
{
    (void)origin;
    (void)direction;
    (void)hit;
    (void)triangle;
    return false;
}

bool TriangleBoxTree::FindNearest(const Wm4::Vector3f& point, Wm4::Vector3f& closest,
                                  int& triangle)
{
    (void)point;
    (void)closest;
    (void)triangle;
    return false;
}

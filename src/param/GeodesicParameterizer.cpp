#include "param/GeodesicParameterizer.h"

GeodesicParameterizer::GeodesicParameterizer() = default;
GeodesicParameterizer::~GeodesicParameterizer() = default;

void GeodesicParameterizer::Initialize(const TriangleMesh& mesh) { (void)mesh; }

void GeodesicParameterizer::Compute(const Wm4::Vector3f& origin, float limit,
                                    const LocalFrame& frame)
{
    (void)origin;
    (void)limit;
    (void)frame;
}

void GeodesicParameterizer::WriteUVs(MeshBase& mesh, int set) const { mesh.ClearUVSet(set); }

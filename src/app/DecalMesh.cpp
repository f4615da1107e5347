#include "app/DecalMesh.h"

DecalMesh::DecalMesh() : radius(0.3f), maxEdgeLength(0.0f), upToDate(true) {}
DecalMesh::~DecalMesh() = default;
void DecalMesh::ScaleRadius(float) {}
void DecalMesh::UpdateParameterization() {}
void DecalMesh::MoveCenter(const LocalFrame&) {}
void DecalMesh::RotateFrame(float) {}
bool DecalMesh::PickSurface(const Wm4::Ray3f&, Wm4::Vector3f&, Wm4::Vector3f&) { return false; }
bool DecalMesh::PickFrame(const Wm4::Ray3f&, LocalFrame&) { return false; }
void DecalMesh::SnapCenter() {}
void DecalMesh::SetMesh(const TriangleMesh&) {}
void DecalMesh::LoadMesh(const std::string&) {}
void DecalMesh::DrawScene(bool) {}
void DecalMesh::DrawParameterView() {}

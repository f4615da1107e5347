#include "view/MeshRenderer.h"

void MeshRenderer::Draw() const {}
void MeshRenderer::DrawUVLayout() const {}

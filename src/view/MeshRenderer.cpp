/*
 * Walks the live triangle records and streams their corners to OpenGL, either at their positions
 * in space or flat at their UV positions. Each corner set is first fetched into small local arrays
 * that are reused from triangle to triangle, and the vertex calls read from those. The caller
 * needs a current GL context and has set matrices and colours beforehand.
 */
#include "view/MeshRenderer.h"

#include <GL/gl.h>

#include <cassert>

// The corners go to the array forms of the GL calls straight from the vector's coordinates.
static_assert(sizeof(Wm4::Vector3f) == 3 * sizeof(float), "Vector3f must be three packed floats");
static_assert(sizeof(Wm4::Vector2f) == 2 * sizeof(float), "Vector2f must be two packed floats");

void MeshRenderer::Draw() const
{
    const bool textured = texMode == 3;
    assert(!textured || mesh.HasUVSet(0));
    glPushAttrib(GL_ENABLE_BIT);
    glBegin(GL_TRIANGLES);
    Wm4::Vector3f positions[3];
    Wm4::Vector3f normals[3];
    Wm4::Vector2f uv[3];
    const SlotVector<TriangleRecord>& records = mesh.TriangleRecords();
    for (auto it = records.Begin(); !it.AtEnd(); it.Next())
    {
        const int triangle = it.Id();
        mesh.GetTrianglePositions(triangle, positions, normals);
        // The skip must come before the first vertex is sent: GL_TRIANGLES groups vertices by
        // threes, so a partial triangle would shift the corners of those after it.
        if (textured && !mesh.GetTriangleUV(triangle, 0, uv))
        {
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            // glVertex captures the current normal and texture coordinate, so both are set before
            // it.
            glNormal3fv(&normals[k].x);
            if (textured)
            {
                glTexCoord2fv(&uv[k].x);
            }
            glVertex3fv(&positions[k].x);
        }
    }
    glEnd();
    glPopAttrib();
}

void MeshRenderer::DrawUVLayout() const
{
    assert(mesh.HasUVSet(0));
    glBegin(GL_TRIANGLES);
    Wm4::Vector2f uv[3];
    const SlotVector<TriangleRecord>& records = mesh.TriangleRecords();
    for (auto it = records.Begin(); !it.AtEnd(); it.Next())
    {
        if (!mesh.GetTriangleUV(it.Id(), 0, uv))
        {
            continue;
        }
        for (int k = 0; k < 3; ++k)
        {
            glTexCoord2fv(&uv[k].x);
            glVertex2fv(&uv[k].x);
        }
    }
    glEnd();
}

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mesh/TriangleMesh.h"
#include "view/GLTestContext.h"
#include "view/MeshRenderer.h"

namespace
{

using Wm4::Vector2f;
using Wm4::Vector3f;

/// Four triangles over the view in normalised device coordinates (identity matrices):
///
///   v0 -------- v1 -------- v2
///   |  \   T1   | \   T3    |
///   |    \      |   \       |
///   | T0   \    | T2  \     |
///   v3 -------- v4 -------- v5
///
/// UV set 0 has values at every vertex but v2, so T0, T1 and T2 carry texture coordinates and
/// T3 has only two of its three.
struct QuadStrip
{
    QuadStrip()
    {
        const Vector3f positions[6] = {{-0.9f, 0.9f, 0},  {0, 0.9f, 0},  {0.9f, 0.9f, 0},
                                       {-0.9f, -0.9f, 0}, {0, -0.9f, 0}, {0.9f, -0.9f, 0}};
        for (int k = 0; k < 6; ++k)
        {
            // Distinct normals, so the last one sent can be recognised.
            const Vector3f normal(0.1f * float(k), 0.0f, 1.0f);
            mesh.AppendVertex(positions[k], &normal);
        }
        triangles[0] = mesh.AppendTriangle(0, 3, 4);
        triangles[1] = mesh.AppendTriangle(0, 4, 1);
        triangles[2] = mesh.AppendTriangle(1, 4, 5);
        triangles[3] = mesh.AppendTriangle(1, 5, 2);
        uvSet = mesh.AppendUVSet();
        for (int k = 0; k < 6; ++k)
        {
            if (k != 2)
            {
                mesh.SetVertexUV(k, uvSet, UV(k));
            }
        }
    }

    static Vector2f UV(int vertex)
    {
        return Vector2f(0.125f * float(vertex), 1.0f - 0.25f * float(vertex));
    }

    TriangleMesh mesh;
    int triangles[4] = {-1, -1, -1, -1};
    int uvSet = -1;
};

/// One vertex of GL's feedback: window position, texture coordinate and (lit) colour.
struct FedVertex
{
    float x, y, z;
    float s, t;
    float r, g, b, a;
};

/// Runs draw in feedback mode and returns the triangles GL received, in order.
std::vector<std::vector<FedVertex>> CaptureTriangles(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(4096, 0.0f);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint count = glRenderMode(GL_RENDER);
    std::vector<std::vector<FedVertex>> polygons;
    // GL_3D_COLOR_TEXTURE: x, y, z, then RGBA, then s, t, r, q per vertex.
    const int stride = 3 + 4 + 4;
    for (GLint i = 0; i < count;)
    {
        const GLint token = GLint(buffer[std::size_t(i++)]);
        EXPECT_EQ(token, GL_POLYGON_TOKEN);
        if (token != GL_POLYGON_TOKEN)
        {
            break;
        }
        const int corners = int(buffer[std::size_t(i++)]);
        std::vector<FedVertex> polygon;
        for (int k = 0; k < corners; ++k, i += stride)
        {
            const GLfloat* v = &buffer[std::size_t(i)];
            polygon.push_back(
                FedVertex{v[0], v[1], v[2], v[7] / v[10], v[8] / v[10], v[3], v[4], v[5], v[6]});
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

class MeshRendererTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    /// Window position of a normalised device coordinate in the 64 x 64 context.
    static float WindowX(float ndc) { return (ndc + 1.0f) * 32.0f; }
    static float WindowY(float ndc) { return (ndc + 1.0f) * 32.0f; }

    /// Expects the fed triangle to be the mesh triangle's corners in order.
    void ExpectCorners(const std::vector<FedVertex>& fed, const TriangleMesh& mesh, int triangle)
    {
        ASSERT_EQ(fed.size(), 3u);
        Vector3f positions[3];
        mesh.GetTrianglePositions(triangle, positions, nullptr);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(fed[std::size_t(k)].x, WindowX(positions[k].x), 1e-3f) << "corner " << k;
            EXPECT_NEAR(fed[std::size_t(k)].y, WindowY(positions[k].y), 1e-3f) << "corner " << k;
        }
    }

    QuadStrip strip;
};

TEST_F(MeshRendererTest, ModeZeroSendsEveryTriangleWithNormalsAndNoTextureCoordinates)
{
    MeshRenderer renderer(strip.mesh);
    EXPECT_EQ(renderer.texMode, 0);
    glTexCoord2f(7.0f, 8.0f);
    const auto fed = CaptureTriangles([&] { renderer.Draw(); });
    ASSERT_EQ(fed.size(), 4u);
    for (int t = 0; t < 4; ++t)
    {
        SCOPED_TRACE(t);
        ExpectCorners(fed[std::size_t(t)], strip.mesh, strip.triangles[t]);
        for (const FedVertex& v : fed[std::size_t(t)])
        {
            EXPECT_FLOAT_EQ(v.s, 7.0f);
            EXPECT_FLOAT_EQ(v.t, 8.0f);
        }
    }
    // The last normal sent is that of the last corner, v2.
    const std::vector<GLfloat> normal = GLTestContext::GetFloats(GL_CURRENT_NORMAL, 3);
    EXPECT_FLOAT_EQ(normal[0], 0.2f);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
}

TEST_F(MeshRendererTest, ModeThreeSendsOnlyTrianglesWithThreeUVValues)
{
    MeshRenderer renderer(strip.mesh);
    renderer.texMode = 3;
    const auto fed = CaptureTriangles([&] { renderer.Draw(); });
    ASSERT_EQ(fed.size(), 3u);
    for (int t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        ExpectCorners(fed[std::size_t(t)], strip.mesh, strip.triangles[t]);
        int corners[3];
        strip.mesh.GetTriangle(strip.triangles[t], corners);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_FLOAT_EQ(fed[std::size_t(t)][std::size_t(k)].s, QuadStrip::UV(corners[k]).x);
            EXPECT_FLOAT_EQ(fed[std::size_t(t)][std::size_t(k)].t, QuadStrip::UV(corners[k]).y);
        }
    }
    // The last triangle sent is T2 = (v1, v4, v5): its last normal is v5's.
    EXPECT_NEAR(GLTestContext::GetFloats(GL_CURRENT_NORMAL, 3)[0], 0.5f, 1e-6f);

    // The same renderer draws everything again once the mode goes back.
    renderer.texMode = 0;
    EXPECT_EQ(CaptureTriangles([&] { renderer.Draw(); }).size(), 4u);
}

TEST_F(MeshRendererTest, EachCornerIsLitWithItsOwnNormal)
{
    // One white directional light along +x and nothing else: the lit red of a corner is the x
    // of its unit normal, so a normal sent late lights a corner with its predecessor's normal.
    const GLfloat none[4] = {0, 0, 0, 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    const GLfloat alongX[4] = {1, 0, 0, 0};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_POSITION, alongX);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    // Whatever normal was current before the draw lights nothing: it points away from the light.
    glNormal3f(-1.0f, 0.0f, 0.0f);

    MeshRenderer renderer(strip.mesh);
    for (int mode : {0, 3})
    {
        SCOPED_TRACE(mode);
        renderer.texMode = mode;
        const auto fed = CaptureTriangles([&] { renderer.Draw(); });
        ASSERT_EQ(fed.size(), mode == 0 ? 4u : 3u);
        for (std::size_t t = 0; t < fed.size(); ++t)
        {
            int corners[3];
            strip.mesh.GetTriangle(strip.triangles[t], corners);
            for (int k = 0; k < 3; ++k)
            {
                Vector3f normal;
                strip.mesh.GetNormal(corners[k], normal);
                const float lit = normal.x / normal.Length();
                EXPECT_NEAR(fed[t][std::size_t(k)].r, lit, 2e-3f)
                    << "triangle " << t << " corner " << k << " (vertex " << corners[k] << ")";
            }
        }
    }
}

TEST_F(MeshRendererTest, ModeThreeDrawsOnlyTheParameterisedRegion)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 1.0f);
    MeshRenderer renderer(strip.mesh);
    renderer.texMode = 3;
    renderer.Draw();

    struct Probe
    {
        const char* name;
        int x;  // column from the left
        int y;  // row from the top
        bool lit;
    };
    // Centroids of the four triangles in window pixels (row 0 at the top).
    const Probe probes[] = {{"T0", 13, 41, true},
                            {"T1", 22, 22, true},
                            {"T2", 41, 41, true},
                            {"T3", 51, 22, false},
                            {"outside", 1, 1, false}};
    for (const Probe& p : probes)
    {
        SCOPED_TRACE(p.name);
        const GLPixel pixel = context->PixelAt(p.x, p.y);
        EXPECT_EQ(pixel.r, p.lit ? 255 : 0);
        EXPECT_EQ(pixel.g, p.lit ? 255 : 0);
    }
}

TEST_F(MeshRendererTest, DrawLeavesEnableStateAndColourAsItFoundThem)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    const GLint depth = GLTestContext::GetInteger(GL_ATTRIB_STACK_DEPTH);
    MeshRenderer renderer(strip.mesh);
    for (int mode : {0, 3})
    {
        SCOPED_TRACE(mode);
        renderer.texMode = mode;
        renderer.Draw();
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(GLTestContext::GetInteger(GL_ATTRIB_STACK_DEPTH), depth);
        const std::vector<GLfloat> colour = GLTestContext::GetFloats(GL_CURRENT_COLOR, 4);
        EXPECT_FLOAT_EQ(colour[0], 0.25f);
        EXPECT_FLOAT_EQ(colour[1], 0.5f);
        EXPECT_FLOAT_EQ(colour[2], 0.75f);
        EXPECT_TRUE(GLTestContext::TakeErrors().empty());
    }
    renderer.DrawUVLayout();
    EXPECT_EQ(GLTestContext::GetInteger(GL_ATTRIB_STACK_DEPTH), depth);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(MeshRendererTest, UVLayoutSendsTheRegionFlatAtItsUVPositions)
{
    MeshRenderer renderer(strip.mesh);
    const auto fed = CaptureTriangles([&] { renderer.DrawUVLayout(); });
    ASSERT_EQ(fed.size(), 3u);
    for (int t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(t);
        int corners[3];
        strip.mesh.GetTriangle(strip.triangles[t], corners);
        for (int k = 0; k < 3; ++k)
        {
            const Vector2f uv = QuadStrip::UV(corners[k]);
            const FedVertex& v = fed[std::size_t(t)][std::size_t(k)];
            EXPECT_NEAR(v.x, WindowX(uv.x), 1e-3f);
            EXPECT_NEAR(v.y, WindowY(uv.y), 1e-3f);
            EXPECT_NEAR(v.z, 0.5f, 1e-6f);  // z = 0 lands in the middle of the depth range
            EXPECT_FLOAT_EQ(v.s, uv.x);
            EXPECT_FLOAT_EQ(v.t, uv.y);
        }
    }
}

TEST_F(MeshRendererTest, MeshesWithoutTrianglesOrValuesSendNothing)
{
    TriangleMesh empty;
    empty.AppendUVSet();
    MeshRenderer emptyRenderer(empty);
    EXPECT_TRUE(CaptureTriangles([&] { emptyRenderer.Draw(); }).empty());
    EXPECT_TRUE(CaptureTriangles([&] { emptyRenderer.DrawUVLayout(); }).empty());

    strip.mesh.ClearUVSet(strip.uvSet);
    MeshRenderer renderer(strip.mesh);
    renderer.texMode = 3;
    EXPECT_TRUE(CaptureTriangles([&] { renderer.Draw(); }).empty());
    EXPECT_TRUE(CaptureTriangles([&] { renderer.DrawUVLayout(); }).empty());
    renderer.texMode = 0;
    EXPECT_EQ(CaptureTriangles([&] { renderer.Draw(); }).size(), 4u);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(MeshRendererTest, FreedTriangleSlotsAreSkipped)
{
    // Removing T1 frees its slot (and no vertex: each corner keeps another triangle).
    strip.mesh.RemoveTriangle(strip.triangles[1]);
    MeshRenderer renderer(strip.mesh);
    const auto fed = CaptureTriangles([&] { renderer.Draw(); });
    ASSERT_EQ(fed.size(), 3u);
    ExpectCorners(fed[0], strip.mesh, strip.triangles[0]);
    ExpectCorners(fed[1], strip.mesh, strip.triangles[2]);
    ExpectCorners(fed[2], strip.mesh, strip.triangles[3]);

    // A new triangle reuses the freed slot and is drawn in id order, before T2.
    const int reused = strip.mesh.AppendTriangle(4, 1, 0);
    ASSERT_EQ(reused, strip.triangles[1]);
    const auto refilled = CaptureTriangles([&] { renderer.Draw(); });
    ASSERT_EQ(refilled.size(), 4u);
    ExpectCorners(refilled[1], strip.mesh, reused);
}

}  // namespace

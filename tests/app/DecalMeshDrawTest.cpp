#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DecalMesh.h"
#include "platform/MessageBox.h"
#include "view/Camera.h"
#include "view/GLTestContext.h"
#include "view/MeshRenderer.h"

namespace
{

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

const std::string DOGHEAD = std::string(TEST_DATA_DIR) + "/../../data/doghead.obj";

enum class Shade
{
    Background,
    Surface,
    Tint,
    CheckerWhite,
    CheckerBlack,
    Other
};

const char* Name(Shade shade)
{
    switch (shade)
    {
        case Shade::Background:
            return "background";
        case Shade::Surface:
            return "light green surface";
        case Shade::Tint:
            return "light blue tint";
        case Shade::CheckerWhite:
            return "white checker";
        case Shade::CheckerBlack:
            return "black checker";
        default:
            return "other";
    }
}

/// Lit colours keep the hue of the material colour: green (0.6, 1, 0.6), blue (0.5, 0.5, 1), or
/// grey for the white texels; black texels modulate everything to zero.
Shade Classify(const GLPixel& p)
{
    const int r = p.r;
    const int g = p.g;
    const int b = p.b;
    if (r == 255 && g == 255 && b == 255)
    {
        return Shade::Background;
    }
    if (r < 24 && g < 24 && b < 24)
    {
        return Shade::CheckerBlack;
    }
    if (std::abs(r - g) <= 6 && std::abs(g - b) <= 6 && std::abs(r - b) <= 6)
    {
        return Shade::CheckerWhite;
    }
    if (std::abs(r - b) <= 6 && g > r + 20)
    {
        return Shade::Surface;
    }
    if (std::abs(r - g) <= 6 && b > r + 20)
    {
        return Shade::Tint;
    }
    return Shade::Other;
}

/// Window position of a point under the current matrices, with the depth it would have.
struct Projected
{
    int x;
    int yFromTop;
    float depth;
};

class DecalMeshDrawTest : public GLTest
{
protected:
    int ContextWidth() const override { return WIDTH; }
    int ContextHeight() const override { return HEIGHT; }

    void SetUp() override
    {
        GLTest::SetUp();
        SetMessageBoxHandler([](const std::string&, const std::string& text)
                             { ADD_FAILURE() << "unexpected message box: " << text; });
        camera = std::make_unique<Camera>();
        SetUpViewAndLights(*camera);
        camera->SetViewport(0, 0, WIDTH, HEIGHT);
        camera->SetPerspective(30.0f, float(WIDTH) / float(HEIGHT), 0.1f, 100.0f);
        camera->UpdateProjection();
        camera->UpdateViewport();
        camera->UpdateModelview();
    }

    void TearDown() override
    {
        SetMessageBoxHandler(nullptr);
        camera.reset();
        GLTest::TearDown();
    }

    /// Loads the start-up mesh and snaps the centre onto the forehead, a gently curved part
    /// that faces the camera.
    void LoadDogheadWithCentreOnForehead()
    {
        scene.LoadMesh(DOGHEAD);
        ASSERT_GT(scene.GetMesh().GetTriangleCount(), 0);
        scene.MoveCenter(LocalFrame(Wm4::Vector3f(0.0f, 0.35f, 1.5f)));
        scene.SnapCenter();
        ASSERT_GT(scene.GetFrame().origin.z, 0.7f);
        ASSERT_GT(scene.GetFrame().axis[2].z, 0.5f);
    }

    /// What the display callback does before it draws the 3D view: the parameterisation brought
    /// up to date, a white clear and the camera's matrices applied.
    void BeginFrame()
    {
        scene.UpdateParameterization();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        camera->UpdateProjection();
        camera->UpdateViewport();
        camera->UpdateModelview();
    }

    /// One frame as the display callback draws the 3D view.
    void DrawFrame(bool wireframe)
    {
        BeginFrame();
        scene.DrawScene(wireframe);
        glFinish();
        pixels = context->ReadPixels();
    }

    /// The first passes of the 3D view by hand, the light green surface and the light blue tint
    /// of the parameterised region with nothing over them, into tintAlone.
    void DrawTintAlone()
    {
        BeginFrame();
        glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
        MeshRenderer renderer(scene.GetMesh());
        glColor3f(0.6f, 1.0f, 0.6f);
        renderer.Draw();
        glDepthFunc(GL_LEQUAL);
        glColor4f(0.5f, 0.5f, 1.0f, 1.0f);
        renderer.texMode = 3;
        renderer.Draw();
        glPopAttrib();
        glFinish();
        tintAlone = context->ReadPixels();
    }

    /// The depth buffer, rows from the top like ReadPixels.
    std::vector<float> ReadDepths() const
    {
        std::vector<float> bottomUp(std::size_t(WIDTH) * HEIGHT);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_DEPTH_COMPONENT, GL_FLOAT, bottomUp.data());
        std::vector<float> depths(bottomUp.size());
        for (int y = 0; y < HEIGHT; ++y)
        {
            std::copy_n(&bottomUp[std::size_t(HEIGHT - 1 - y) * WIDTH], WIDTH,
                        &depths[std::size_t(y) * WIDTH]);
        }
        return depths;
    }

    Projected Project(const Wm4::Vector3f& p) const
    {
        GLdouble model[16];
        GLdouble projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLdouble x = 0;
        GLdouble y = 0;
        GLdouble z = 0;
        gluProject(p.x, p.y, p.z, model, projection, viewport, &x, &y, &z);
        return {int(std::floor(x)), HEIGHT - 1 - int(std::floor(y)), float(z)};
    }

    /// The pixel of image (rows from the top, as ReadPixels gives them).
    static GLPixel PixelOf(const std::vector<unsigned char>& image, int x, int yFromTop)
    {
        const std::size_t at = (std::size_t(yFromTop) * WIDTH + std::size_t(x)) * 4;
        return {image[at], image[at + 1], image[at + 2], image[at + 3]};
    }

    /// The pixel of the last frame.
    GLPixel Pixel(int x, int yFromTop) const { return PixelOf(pixels, x, yFromTop); }

    /// True when nothing nearer than the point covers its pixel (a visible vertex).
    bool IsVisible(const Projected& p) const
    {
        if (p.x < 0 || p.x >= WIDTH || p.yFromTop < 0 || p.yFromTop >= HEIGHT)
        {
            return false;
        }
        float depth = 0.0f;
        glReadPixels(p.x, HEIGHT - 1 - p.yFromTop, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return std::fabs(depth - p.depth) < 2e-4f;
    }

    std::unique_ptr<Camera> camera;
    DecalMesh scene;
    std::vector<unsigned char> pixels;
    std::vector<unsigned char> tintAlone;
};

/// Where the decal pass puts (u, v) in the image: 0.5 + k u with k = 1 / (sqrt(2) r).
struct TexturePosition
{
    float s;
    float t;
};

TexturePosition DecalPosition(const Wm4::Vector2f& uv, float radius)
{
    const float k = 1.0f / (std::sqrt(2.0f) * radius);
    return {0.5f + k * uv.x, 0.5f + k * uv.y};
}

/// The checkerboard's own rule: 64-texel squares of a 512-texel image, texel (0, 0) white.
bool IsWhiteSquare(const TexturePosition& p)
{
    const int column = int(std::floor(p.s * 8.0f));
    const int row = int(std::floor(p.t * 8.0f));
    return (column % 2) == (row % 2);
}

/// Distance from the nearest square edge, in squares (0 on an edge, 0.5 in the middle).
float EdgeMargin(const TexturePosition& p)
{
    const float fs = p.s * 8.0f - std::floor(p.s * 8.0f);
    const float ft = p.t * 8.0f - std::floor(p.t * 8.0f);
    return std::min(std::min(fs, 1.0f - fs), std::min(ft, 1.0f - ft));
}

}  // namespace

TEST_F(DecalMeshDrawTest, CheckerSquaresLandWhereTheCoordinatesNameThem)
{
    LoadDogheadWithCentreOnForehead();
    DrawFrame(false);

    const TriangleMesh& mesh = scene.GetMesh();
    int checked = 0;
    int agreeing = 0;
    for (int v = 0; v < mesh.GetMaxVertexID(); ++v)
    {
        Wm4::Vector2f uv;
        if (!mesh.IsLiveVertex(v) || !mesh.GetVertexUV(v, 0, uv))
        {
            continue;
        }
        const TexturePosition tp = DecalPosition(uv, scene.GetRadius());
        // Inside the square, clear of the transparent ring and of square edges.
        if (tp.s < 0.05f || tp.s > 0.95f || tp.t < 0.05f || tp.t > 0.95f || EdgeMargin(tp) < 0.2f)
        {
            continue;
        }
        Wm4::Vector3f position;
        mesh.GetPosition(v, position);
        const Projected p = Project(position);
        if (!IsVisible(p))
        {
            continue;
        }
        const Shade expected = IsWhiteSquare(tp) ? Shade::CheckerWhite : Shade::CheckerBlack;
        const Shade seen = Classify(Pixel(p.x, p.yFromTop));
        ++checked;
        if (seen == expected)
        {
            ++agreeing;
        }
        else
        {
            ADD_FAILURE() << "vertex " << v << " uv (" << uv.x << ", " << uv.y << ") at pixel ("
                          << p.x << ", " << p.yFromTop << ") shows " << Name(seen) << ", expected "
                          << Name(expected);
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_EQ(checked, agreeing);
}

TEST_F(DecalMeshDrawTest, RingBeyondTheSquareIsTintedAndTheRestLightGreen)
{
    LoadDogheadWithCentreOnForehead();
    DrawFrame(false);

    const TriangleMesh& mesh = scene.GetMesh();
    const float limit = scene.GetRadius() + scene.GetMaxEdgeLength();
    int tinted = 0;
    int surface = 0;
    for (int v = 0; v < mesh.GetMaxVertexID(); ++v)
    {
        if (!mesh.IsLiveVertex(v))
        {
            continue;
        }
        Wm4::Vector3f position;
        mesh.GetPosition(v, position);
        const Projected p = Project(position);
        if (!IsVisible(p))
        {
            continue;
        }
        const Shade seen = Classify(Pixel(p.x, p.yFromTop));
        Wm4::Vector2f uv;
        if (mesh.GetVertexUV(v, 0, uv))
        {
            const TexturePosition tp = DecalPosition(uv, scene.GetRadius());
            const bool outsideSquare =
                std::max(std::fabs(tp.s - 0.5f), std::fabs(tp.t - 0.5f)) > 0.55f;
            // Well inside the region, so every triangle around the vertex is tinted too.
            const bool insideRegion = uv.Length() < scene.GetRadius();
            if (outsideSquare && insideRegion)
            {
                ++tinted;
                EXPECT_EQ(Name(Shade::Tint), std::string(Name(seen))) << "vertex " << v;
            }
        }
        else if ((position - scene.GetFrame().origin).Length() >
                 limit + 2 * scene.GetMaxEdgeLength())
        {
            // Farther than any reached vertex plus one hop: none of its triangles has coordinates.
            ++surface;
            EXPECT_EQ(Name(Shade::Surface), std::string(Name(seen))) << "vertex " << v;
        }
    }
    EXPECT_GT(tinted, 10);
    EXPECT_GT(surface, 100);
}

TEST_F(DecalMeshDrawTest, BeyondItsSquareTheDecalLeavesTheTintExactlyAsItIs)
{
    // Past the square the clamped texture reads only the transparent outer ring, so the alpha
    // test drops every decal fragment there: the pixels are those of the tint alone, not a blend
    // of it with the checkerboard's edge.
    LoadDogheadWithCentreOnForehead();
    DrawTintAlone();
    DrawFrame(false);

    const TriangleMesh& mesh = scene.GetMesh();
    int compared = 0;
    for (int v = 0; v < mesh.GetMaxVertexID(); ++v)
    {
        Wm4::Vector2f uv;
        if (!mesh.IsLiveVertex(v) || !mesh.GetVertexUV(v, 0, uv))
        {
            continue;
        }
        const TexturePosition tp = DecalPosition(uv, scene.GetRadius());
        if (std::max(std::fabs(tp.s - 0.5f), std::fabs(tp.t - 0.5f)) < 0.55f)
        {
            continue;
        }
        Wm4::Vector3f position;
        mesh.GetPosition(v, position);
        const Projected p = Project(position);
        if (!IsVisible(p))
        {
            continue;
        }
        const GLPixel alone = PixelOf(tintAlone, p.x, p.yFromTop);
        const GLPixel seen = Pixel(p.x, p.yFromTop);
        ++compared;
        EXPECT_TRUE(seen == alone)
            << "vertex " << v << " at texture position (" << tp.s << ", " << tp.t << "), pixel ("
            << p.x << ", " << p.yFromTop << "): " << int(seen.r) << " " << int(seen.g) << " "
            << int(seen.b) << ", tint alone " << int(alone.r) << " " << int(alone.g) << " "
            << int(alone.b);
    }
    EXPECT_GT(compared, 10);
}

TEST_F(DecalMeshDrawTest, FrameAxesShowTheirColoursAtTheCentre)
{
    LoadDogheadWithCentreOnForehead();
    DrawFrame(false);

    const LocalFrame& frame = scene.GetFrame();
    const GLPixel expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    const Projected centre = Project(frame.origin);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Some pixel of each 5-pixel-wide axis line near the centre has the axis colour.
        bool found = false;
        for (int dy = -14; dy <= 14 && !found; ++dy)
        {
            for (int dx = -14; dx <= 14 && !found; ++dx)
            {
                found = Pixel(centre.x + dx, centre.yFromTop + dy) == expected[i];
            }
        }
        EXPECT_TRUE(found);
    }
    // The tangent axes run sideways on screen: near their tips only their own colour shows.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const Projected tip = Project(frame.origin + 0.02f * frame.axis[i]);
        EXPECT_TRUE(Pixel(tip.x, tip.yFromTop) == expected[i]);
    }
}

TEST_F(DecalMeshDrawTest, WireframeDrawsGreenHiddenLinesAndKeepsDecalFilled)
{
    LoadDogheadWithCentreOnForehead();
    DrawFrame(false);
    const std::vector<unsigned char> filled = pixels;
    DrawFrame(true);

    int lineGreen = 0;
    int litGreen = 0;
    int decalPixels = 0;
    int decalKept = 0;
    int decalOther = 0;
    const Projected centre = Project(scene.GetFrame().origin);
    for (int y = 0; y < HEIGHT; ++y)
    {
        for (int x = 0; x < WIDTH; ++x)
        {
            const GLPixel p = Pixel(x, y);
            const bool isLine = p.r == 77 && p.g == 204 && p.b == 77;
            lineGreen += isLine ? 1 : 0;
            litGreen += !isLine && Classify(p) == Shade::Surface ? 1 : 0;
            // A ring well inside the decal square, clear of the axes at the centre.
            const int ax = std::abs(x - centre.x);
            const int ay = std::abs(y - centre.yFromTop);
            if (ax < 30 && ay < 30 && (ax > 15 || ay > 15))
            {
                const std::size_t at = (std::size_t(y) * WIDTH + std::size_t(x)) * 4;
                const bool same = std::abs(int(filled[at]) - int(p.r)) <= 2 &&
                                  std::abs(int(filled[at + 1]) - int(p.g)) <= 2 &&
                                  std::abs(int(filled[at + 2]) - int(p.b)) <= 2;
                ++decalPixels;
                decalKept += same ? 1 : 0;
                decalOther += !same && !isLine ? 1 : 0;
            }
        }
    }
    // Lines everywhere on the visible mesh, and no lit surface outside the region.
    EXPECT_GT(lineGreen, 20000);
    EXPECT_LT(litGreen, 50);
    // The decal stays filled: each pixel shows the filled image or, where a front edge's line
    // won the depth test against the depth-only surface, the line; never the background.
    // NOTE: the line pass runs with GL_LESS against the surface's own depth and the decal pass
    // with GL_LEQUAL against whatever won, so lines lying slightly in front do show over it.
    EXPECT_GT(decalKept, decalPixels / 3);
    EXPECT_LT(decalOther, decalPixels / 50);

    // Hidden lines: inside the head's silhouette (where the depth-only pass left a depth), the
    // back of the head draws no line where the front covers it, so between two front lines the
    // white background shows through the unpainted surface.
    const std::vector<float> depths = ReadDepths();
    int silhouette = 0;
    int whiteInsideMesh = 0;
    for (int y = 0; y < HEIGHT; ++y)
    {
        for (int x = 0; x < WIDTH; ++x)
        {
            if (depths[std::size_t(y) * WIDTH + std::size_t(x)] < 1.0f)
            {
                ++silhouette;
                whiteInsideMesh += Classify(Pixel(x, y)) == Shade::Background ? 1 : 0;
            }
        }
    }
    EXPECT_GT(silhouette, 100000);
    EXPECT_GT(whiteInsideMesh, silhouette / 10);
}

TEST_F(DecalMeshDrawTest, TextureIsCreatedAtTheFirstDrawNotBefore)
{
    // Building, loading, editing and updating all run with a context current here, so any
    // texture they made would show as a live name.
    LoadDogheadWithCentreOnForehead();
    scene.ScaleRadius(1.1f);
    scene.RotateFrame(0.5f);
    scene.UpdateParameterization();
    for (GLuint name = 1; name <= 8; ++name)
    {
        EXPECT_FALSE(glIsTexture(name)) << name;
    }
    DrawFrame(false);
    bool created = false;
    for (GLuint name = 1; name <= 8; ++name)
    {
        created = created || glIsTexture(name) == GL_TRUE;
    }
    EXPECT_TRUE(created);
}

TEST_F(DecalMeshDrawTest, DestroyingASceneDeletesItsTexture)
{
    std::vector<GLuint> live;
    {
        DecalMesh local;
        local.SetMesh(TriangleMesh());
        local.UpdateParameterization();
        local.DrawScene(false);
        for (GLuint name = 1; name <= 16; ++name)
        {
            if (glIsTexture(name))
            {
                live.push_back(name);
            }
        }
        ASSERT_EQ(live.size(), 1u) << "the first draw creates the decal texture";
    }
    EXPECT_FALSE(glIsTexture(live[0]));
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
}

TEST_F(DecalMeshDrawTest, DrawSceneRestoresStateAndRaisesNoGLError)
{
    LoadDogheadWithCentreOnForehead();
    GLTestContext::TakeErrors();
    DrawFrame(true);
    EXPECT_TRUE(GLTestContext::TakeErrors().empty());
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GL_LESS, GLTestContext::GetInteger(GL_DEPTH_FUNC));
    EXPECT_EQ(GL_MODELVIEW, GLTestContext::GetInteger(GL_MATRIX_MODE));
    EXPECT_EQ(1, GLTestContext::GetInteger(GL_TEXTURE_STACK_DEPTH));
    EXPECT_EQ(1.0f, GLTestContext::GetFloats(GL_LINE_WIDTH, 1)[0]);
    EXPECT_EQ(GL_FILL, GLTestContext::GetInteger(GL_POLYGON_MODE));
}

TEST_F(DecalMeshDrawTest, ParameterViewOutlinesTheDecalSquareAtItsScale)
{
    struct Case
    {
        const char* name;
        bool load;
    };
    const Case cases[] = {{"doghead", true}, {"empty scene", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecalMesh local;
        SetMessageBoxHandler([](const std::string&, const std::string&) {});
        local.LoadMesh(c.load ? DOGHEAD : std::string("/nonexistent/mesh.obj"));
        local.UpdateParameterization();

        constexpr int SIDE = 600;
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glViewport(0, 0, SIDE, SIDE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(-1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        local.DrawParameterView();
        glFinish();
        pixels = context->ReadPixels();

        // h s = (r / sqrt 2) (1.5 / (sqrt 2 (m + r))) = 0.75 r / (m + r); 0.75 without edges.
        const float r = local.GetRadius();
        const float m = local.GetMaxEdgeLength();
        const float corner = 0.75f * r / (m + r);
        if (!c.load)
        {
            EXPECT_EQ(0.75f, corner);
        }
        const int offset = int(std::lround(corner * SIDE / 2.0f));
        const int mid = SIDE / 2;
        const GLPixel red{255, 0, 0, 255};
        // Rows from the top: the viewport sits at the bottom of the 600-row image.
        const int top = HEIGHT - SIDE;
        const int edges[4][2] = {{mid + offset, mid + 20},
                                 {mid - offset, mid - 20},
                                 {mid + 20, mid + offset},
                                 {mid - 20, mid - offset}};
        for (const auto& e : edges)
        {
            bool onLine = false;
            for (int d = -1; d <= 1; ++d)
            {
                const bool vertical = &e - edges < 2;
                const int x = vertical ? e[0] + d : e[0];
                const int y = vertical ? e[1] : e[1] + d;
                onLine = onLine || Pixel(x, top + (SIDE - 1 - y)) == red;
            }
            EXPECT_TRUE(onLine) << "edge through (" << e[0] << ", " << e[1] << ")";
        }
        // Nothing red well inside or outside the outline.
        EXPECT_FALSE(Pixel(mid + offset - 6, top + SIDE - 1 - mid) == red);
        EXPECT_FALSE(Pixel(mid + offset + 6, top + SIDE - 1 - mid) == red);

        int black = 0;
        for (int y = 0; y < SIDE; ++y)
        {
            for (int x = 0; x < SIDE; ++x)
            {
                const GLPixel p = Pixel(x, top + y);
                black += (p.r == 0 && p.g == 0 && p.b == 0) ? 1 : 0;
            }
        }
        if (c.load)
        {
            EXPECT_GT(black, 5000) << "the UV layout's black outlines";
        }
        else
        {
            EXPECT_EQ(0, black);
        }
    }
}

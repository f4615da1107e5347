#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "view/Camera.h"
#include "view/GLTestContext.h"
#include "view/GLTexture.h"

// A user's view of the camera and the texture: a real GLUT window on the X display, a screenshot
// of the screen taken by ImageMagick, and a real mouse click sent by xdotool.

namespace
{

using Wm4::Vector3f;

constexpr int WINDOW_WIDTH = 160;
constexpr int WINDOW_HEIGHT = 120;

/// A screenshot of the whole X screen, RGB rows from the top.
struct Screenshot
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* At(int x, int y) const
    {
        return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
};

bool TakeScreenshot(Screenshot& shot)
{
    std::FILE* pipe = popen("import -window root -depth 8 ppm:- 2>/dev/null", "r");
    if (pipe == nullptr)
    {
        return false;
    }
    int maxValue = 0;
    const bool header =
        std::fscanf(pipe, "P6 %d %d %d", &shot.width, &shot.height, &maxValue) == 3 &&
        maxValue == 255 && std::fgetc(pipe) != EOF;
    if (header)
    {
        shot.rgb.resize(std::size_t(shot.width) * std::size_t(shot.height) * 3);
        const std::size_t got = std::fread(shot.rgb.data(), 1, shot.rgb.size(), pipe);
        shot.rgb.resize(got);
    }
    const int status = pclose(pipe);
    return header && status == 0 &&
           shot.rgb.size() == std::size_t(shot.width) * std::size_t(shot.height) * 3;
}

struct WindowState
{
    Camera* camera = nullptr;
    GLTexture* texture = nullptr;
    std::vector<Vector3f> markers;
    int frames = 0;
    int clickX = -1;
    int clickY = -1;
    int clicks = 0;
};

WindowState state;

/// Marker i in the colour (50 (i + 1), 255, 0) so that the screenshot finds it again.
void Display()
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    state.camera->UpdateProjection();
    state.camera->UpdateViewport();
    state.camera->UpdateModelview();
    if (state.texture != nullptr)
    {
        // The checkerboard over the left half of the window, in window-fixed coordinates.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3f(1, 1, 1);
        state.texture->Enable();
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(0, -1);
        glTexCoord2f(1, 0);
        glVertex2f(0, 1);
        glEnd();
        state.texture->Disable();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    glPointSize(3.0f);
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i < state.markers.size(); ++i)
    {
        glColor3ub(GLubyte(50 * (i + 1)), 255, 0);
        glVertex3f(state.markers[i].x, state.markers[i].y, state.markers[i].z);
    }
    glEnd();
    glutSwapBuffers();
    ++state.frames;
}

void Reshape(int width, int height)
{
    state.camera->SetViewport(0, 0, width, height);
    state.camera->SetPerspective(30.0f, float(width) / float(height), 0.1f, 100.0f);
}

void Mouse(int button, int buttonState, int x, int y)
{
    if (button == GLUT_LEFT_BUTTON && buttonState == GLUT_DOWN)
    {
        state.clickX = x;
        state.clickY = y;
        ++state.clicks;
    }
}

/// Pumps GLUT events until done() holds or about five seconds pass.
template <typename Predicate>
bool PumpUntil(Predicate done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
    {
        glutMainLoopEvent();
        glutPostRedisplay();
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

/// The world point that GL puts at the centre of window pixel (column, row from the top).
Vector3f PointAtPixelCentre(const Camera& camera, int column, int row, float depth)
{
    const int width = camera.GetViewportWidth();
    const int height = camera.GetViewportHeight();
    const float u = (float(column) + 0.5f) / float(width);
    const float v = (float(height - 1 - row) + 0.5f) / float(height);
    const float ex = camera.frustumLeft + u * (camera.frustumRight - camera.frustumLeft);
    const float ey = camera.frustumBottom + v * (camera.frustumTop - camera.frustumBottom);
    const Vector3f onNear =
        camera.direction * camera.nearDistance - camera.side * ex + camera.up * ey;
    return camera.position + onNear * (depth / camera.nearDistance);
}

class CameraWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GLUT is initialised once per process; each test opens its own window.
        if (glutGet(GLUT_INIT_STATE) == 0)
        {
            int argc = 1;
            char name[] = "tests_view_window";
            char* argv[] = {name, nullptr};
            glutInit(&argc, argv);
        }
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        // Tests run in parallel on one X screen beside other windows (the program's own at the
        // top left, dialogs in the centre); each window test takes its own spot on the right
        // edge so that screenshots and clicks reach it alone.
        const int screenWidth = glutGet(GLUT_SCREEN_WIDTH);
        const int screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
        const int x = screenWidth - WINDOW_WIDTH - 5;
        const int y = Slot() == 0 ? 5 : screenHeight - WINDOW_HEIGHT - 5;
        glutInitWindowPosition(x, y);
        glutInitWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
        window = glutCreateWindow("Tessival view test");
        KeepGLDriverLoaded();
        camera = std::make_unique<Camera>();
        camera->LookAt(Vector3f(0, 0, 4), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 0));
        state = WindowState();
        state.camera = camera.get();
        glutDisplayFunc(Display);
        glutReshapeFunc(Reshape);
        glutMouseFunc(Mouse);
        ASSERT_TRUE(PumpUntil([] { return state.frames > 0; })) << "the window never drew";
        ASSERT_EQ(camera->GetViewportWidth(), WINDOW_WIDTH);
        ASSERT_EQ(camera->GetViewportHeight(), WINDOW_HEIGHT);
    }

    void TearDown() override
    {
        state = WindowState();
        texture.reset();
        camera.reset();
        if (window != 0)
        {
            glutDestroyWindow(window);
            glutMainLoopEvent();
        }
    }

    /// Which of the two window spots the test uses.
    virtual int Slot() const = 0;

    /// Screen position of window pixel (0, 0).
    void WindowOrigin(int& x, int& y) const
    {
        x = glutGet(GLUT_WINDOW_X);
        y = glutGet(GLUT_WINDOW_Y);
    }

    /// Finds marker i in a fresh screenshot; its centre in window pixels.
    bool FindMarker(std::size_t i, int& column, int& row)
    {
        state.frames = 0;
        if (!PumpUntil([] { return state.frames > 1; }))
        {
            return false;
        }
        glFinish();
        Screenshot shot;
        if (!TakeScreenshot(shot))
        {
            ADD_FAILURE() << "import could not take a screenshot";
            return false;
        }
        int originX = 0;
        int originY = 0;
        WindowOrigin(originX, originY);
        long sumX = 0;
        long sumY = 0;
        int count = 0;
        for (int y = 0; y < WINDOW_HEIGHT; ++y)
        {
            for (int x = 0; x < WINDOW_WIDTH; ++x)
            {
                const unsigned char* p = shot.At(originX + x, originY + y);
                if (p[0] == 50 * (i + 1) && p[1] == 255 && p[2] == 0)
                {
                    sumX += x;
                    sumY += y;
                    ++count;
                }
            }
        }
        if (count != 9)
        {
            ADD_FAILURE() << "marker " << i << " covers " << count << " pixels, not 3 x 3";
            return false;
        }
        column = int(sumX / count);
        row = int(sumY / count);
        return true;
    }

    int window = 0;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<GLTexture> texture;
};

class CameraClickTest : public CameraWindowTest
{
protected:
    int Slot() const override { return 0; }
};

class TextureWindowTest : public CameraWindowTest
{
protected:
    int Slot() const override { return 1; }
};

TEST_F(CameraClickTest, ClickOnADrawnPointPicksARayThroughIt)
{
    struct Target
    {
        int column;
        int row;
        float depth;
    };
    // Away from the centre in every quadrant, so a flipped axis or row order shows.
    const Target targets[] = {{30, 20, 4.0f}, {130, 25, 3.5f}, {25, 100, 4.5f}, {120, 90, 4.0f}};
    for (const Target& t : targets)
    {
        state.markers.push_back(PointAtPixelCentre(*camera, t.column, t.row, t.depth));
    }
    for (std::size_t i = 0; i < state.markers.size(); ++i)
    {
        SCOPED_TRACE(i);
        int column = -1;
        int row = -1;
        ASSERT_TRUE(FindMarker(i, column, row));
        EXPECT_EQ(column, targets[i].column);
        EXPECT_EQ(row, targets[i].row);

        int originX = 0;
        int originY = 0;
        WindowOrigin(originX, originY);
        const std::string command = "xdotool mousemove " + std::to_string(originX + column) + " " +
                                    std::to_string(originY + row) + " click 1";
        const int clicksBefore = state.clicks;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_TRUE(PumpUntil([&] { return state.clicks > clicksBefore; })) << "no click";
        EXPECT_EQ(state.clickX, column);
        EXPECT_EQ(state.clickY, row);

        Vector3f origin;
        Vector3f direction;
        ASSERT_TRUE(camera->GetPickRay(state.clickX, state.clickY, camera->GetViewportWidth(),
                                       camera->GetViewportHeight(), origin, direction));
        const Vector3f offset = state.markers[i] - origin;
        const float miss = (offset - direction * offset.Dot(direction)).Length();
        const float depth = offset.Dot(camera->direction);
        const float pixelWidth = (camera->frustumRight - camera->frustumLeft) /
                                 float(camera->GetViewportWidth()) * depth / camera->nearDistance;
        EXPECT_LE(miss, pixelWidth);
    }
}

TEST_F(TextureWindowTest, CheckerboardShowsInTheWindowWithItsFirstPixelWhite)
{
    std::vector<unsigned char> board;
    MakeCheckerboard(64, 16, board, true);
    texture = std::make_unique<GLTexture>();
    texture->SetParameters(GL_TEXTURE_2D, GL_NEAREST, GL_CLAMP);
    texture->SetImage(64, 64, board, GL_RGBA);
    state.texture = texture.get();
    state.frames = 0;
    ASSERT_TRUE(PumpUntil([] { return state.frames > 1; }));
    glFinish();
    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(shot));
    int originX = 0;
    int originY = 0;
    WindowOrigin(originX, originY);
    // The board spans the left 80 x 120 pixels: 4 x 4 squares of 20 x 30 pixels. Probe the
    // centre of each square.
    for (int square = 0; square < 16; ++square)
    {
        const int i = square / 4;
        const int j = square % 4;
        const unsigned char* p = shot.At(originX + j * 20 + 10, originY + i * 30 + 15);
        const unsigned char expected = (i + j) % 2 == 0 ? 255 : 0;
        EXPECT_EQ(p[0], expected) << "square " << i << ", " << j;
        EXPECT_EQ(p[1], expected) << "square " << i << ", " << j;
    }
    const unsigned char* first = shot.At(originX, originY);
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[1], 255);
    EXPECT_EQ(first[2], 255);
}

}  // namespace

/*
 * Drives a Camera through its public calls and checks the results from two sides: the camera's own
 * fields and the matrices and viewport that OpenGL reports back. The camera issues GL calls from
 * its constructor on, so the tests run in fixtures derived from GLTest. Most expected values build
 * on one start placement, an eye 4 units from its target at the world origin. The pixel tests at
 * the end close the loop: they draw points through the camera's GL state, find them in the image
 * and cast pick rays back through the pixels found.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "kit/Math.h"
#include "view/Camera.h"
#include "view/GLTestContext.h"

namespace
{

using Wm4::Vector3f;

// Orbit angles are in radians, so this is a quarter turn, which maps the axes of the start
// placement onto other world axes and keeps expected values readable.
constexpr float HALF_PI = 0.5f * Wm4::Math<float>::PI;

// Compares by component, so the tolerance bounds each coordinate's error and not the length of the
// difference.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

/// The application's start placement: eye on +z looking at the origin, side to the image's left.
void PlaceAsApplication(Camera& camera)
{
    // The arguments are eye, side, up and target. The view direction follows as side x up: (-1, 0,
    // 0) x (0, 1, 0) = (0, 0, -1).
    camera.LookAt(Vector3f(0, 0, 4), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 0));
}

/// Column-major 4 x 4 product M * (p, 1), divided by w.
Vector3f Transform(const std::vector<GLfloat>& m, const Vector3f& p)
{
    // The point must not map to w = 0. With the modelview matrices passed here w is 1 and the
    // division changes nothing.
    float out[4];
    for (int r = 0; r < 4; ++r)
    {
        // Column c of row r sits at m[4 * c + r], so the translation is read from m[12] to m[14].
        out[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
    }
    return Vector3f(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

// Expects a direction of unit length, as the dot product is used directly as the distance along
// it. It measures to the whole line, so a point behind the origin can also come out as near.
float DistanceToRay(const Vector3f& point, const Vector3f& origin, const Vector3f& direction)
{
    const Vector3f offset = point - origin;
    const Vector3f along = direction * offset.Dot(direction);
    return (offset - along).Length();
}

class CameraTest : public GLTest
{
};

TEST_F(CameraTest, ConstructionIssuesDefaultFrustumViewportAndView)
{
    Camera camera;
    EXPECT_EQ(GLTestContext::GetInteger(GL_MATRIX_MODE), GL_MODELVIEW);

    // glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 2): 2n / (r - l) = 2, -(f + n) / (f - n) = -3,
    // -2fn / (f - n) = -4.
    const std::vector<GLfloat> projection = GLTestContext::GetFloats(GL_PROJECTION_MATRIX, 16);
    // Written out column by column: -3 at entry 10 and -4 at entry 14 share the third row, and the
    // -1 at entry 11 is what puts -z into w.
    const float expectedProjection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -3, -1, 0, 0, -4, 0};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(projection[i], expectedProjection[i]) << "entry " << i;
    }

    // Filled with -1 so that the zeros checked below must come from the query.
    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int v : viewport)
    {
        EXPECT_EQ(v, 0);
    }

    // Looking from the origin along +z with up +y turns x and z around: diag(-1, 1, -1).
    const std::vector<GLfloat> modelview = GLTestContext::GetFloats(GL_MODELVIEW_MATRIX, 16);
    const float expectedModelview[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(modelview[i], expectedModelview[i], 1e-6f) << "entry " << i;
    }
}

// The angle is the full vertical field of view in degrees, so half of it, 15 degrees, gives the
// top edge; the aspect ratio then widens the sides.
TEST_F(CameraTest, PerspectiveGivesTheFrustumAtTheNearPlane)
{
    Camera camera;
    camera.SetPerspective(30.0f, 800.0f / 600.0f, 0.1f, 100.0f);
    // tan(15 degrees) = 0.26794919 at near 0.1, and 4/3 of it sideways.
    EXPECT_FLOAT_EQ(camera.frustumTop, 0.026794922f);
    EXPECT_FLOAT_EQ(camera.frustumBottom, -0.026794922f);
    EXPECT_FLOAT_EQ(camera.frustumRight, 0.035726562f);
    EXPECT_FLOAT_EQ(camera.frustumLeft, -0.035726562f);
    EXPECT_FLOAT_EQ(camera.nearDistance, 0.1f);
    EXPECT_FLOAT_EQ(camera.farDistance, 100.0f);
    // SetPerspective leaves the projection matrix current, unlike the constructor, which ends in
    // modelview mode. GL matrix calls made after it must select their own mode first.
    EXPECT_EQ(GLTestContext::GetInteger(GL_MATRIX_MODE), GL_PROJECTION);
    const std::vector<GLfloat> projection = GLTestContext::GetFloats(GL_PROJECTION_MATRIX, 16);
    // For a symmetric frustum 2n / (r - l) reduces to n / r, here about 2.799, and n / t in the
    // other entry is about 3.732.
    EXPECT_NEAR(projection[0], 0.1f / 0.035726562f, 1e-3f);
    EXPECT_NEAR(projection[5], 0.1f / 0.026794922f, 1e-3f);
}

TEST_F(CameraTest, SetViewportStoresAndIssuesTheRectangle)
{
    Camera camera;
    camera.SetViewport(3, 4, 50, 40);
    // None of the expected values is zero, so a query that wrote nothing would fail.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 50);
    EXPECT_EQ(viewport[3], 40);
    EXPECT_EQ(camera.GetViewportWidth(), 50);
    EXPECT_EQ(camera.GetViewportHeight(), 40);
}

TEST_F(CameraTest, PickRaysFollowTheWindowPixelConvention)
{
    Camera camera;
    PlaceAsApplication(camera);
    camera.SetPerspective(30.0f, 800.0f / 600.0f, 0.1f, 100.0f);

    struct Case
    {
        const char* name;
        int x;
        int y;
        bool hasRay;
        int signX;  // expected sign of the ray's world x (image right is -side = +x); 0: zero
        int signY;  // expected sign of world y (image top); 0: zero
    };
    // The cases fit a window fraction of (x + 1) / width that must lie in [0, 1]: column 399 gives
    // 400 / 800 = 0.5, the centre, column -1 gives 0 and column 799 gives 1. Rows do the same from
    // the top. The extreme integers check that the range test holds where x + 1 or a similar step
    // could overflow.
    const Case cases[] = {
        {"central pixel", 399, 299, true, 0, 0},
        {"top left", 0, 0, true, -1, 1},
        {"bottom right", 799, 599, true, 1, -1},
        {"column past the right edge", 800, 10, false, 0, 0},
        {"row past the bottom edge", 10, 600, false, 0, 0},
        {"column -1 is still inside", -1, 10, true, -1, 1},
        {"row -1 is still inside", 10, -1, true, -1, 1},
        {"column -2 is outside", -2, 10, false, 0, 0},
        {"the lowest column", INT_MIN, 10, false, 0, 0},
        {"the lowest row", 10, INT_MIN, false, 0, 0},
        {"the highest column", INT_MAX, 10, false, 0, 0},
        {"the highest row", 10, INT_MAX, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Recognisable values that no ray here would produce; a refused pixel must leave both
        // outputs as they were.
        Vector3f origin(7, 7, 7);
        Vector3f direction(9, 9, 9);
        ASSERT_EQ(camera.GetPickRay(c.x, c.y, 800, 600, origin, direction), c.hasRay);
        if (!c.hasRay)
        {
            EXPECT_EQ(origin, Vector3f(7, 7, 7));
            EXPECT_EQ(direction, Vector3f(9, 9, 9));
            continue;
        }
        // The ray starts at the eye itself, not on the near plane.
        EXPECT_EQ(origin, Vector3f(0, 0, 4));
        EXPECT_NEAR(direction.Length(), 1.0f, 1e-6f);
        EXPECT_LT(direction.z, 0.0f);
        // The dead band absorbs rounding without hiding a shift by a pixel: one column changes x
        // by about 0.0009 here.
        const auto sign = [](float v) { return v > 1e-7f ? 1 : (v < -1e-7f ? -1 : 0); };
        EXPECT_EQ(sign(direction.x), c.signX) << direction.x;
        EXPECT_EQ(sign(direction.y), c.signY) << direction.y;
    }

    Vector3f origin;
    Vector3f direction;
    // The central pixel must give the view direction exactly, which is stricter than the sign test
    // above.
    ASSERT_TRUE(camera.GetPickRay(399, 299, 800, 600, origin, direction));
    EXPECT_EQ(direction, Vector3f(0, 0, -1));
}

TEST_F(CameraTest, EmptyViewportYieldsNoRay)
{
    Camera camera;
    PlaceAsApplication(camera);
    const int sizes[][2] = {{0, 600}, {800, 0}, {0, 0}, {-5, 600}};
    // Pixel -1 is the telling one: with a width of 0 the accepted range -1 to width - 1 still
    // holds -1, so a range test alone would let it through to a division by zero.
    const int pixels[][2] = {{0, 0}, {-1, -1}, {-1, 0}, {10, 10}};
    for (const auto& size : sizes)
    {
        for (const auto& pixel : pixels)
        {
            SCOPED_TRACE(::testing::Message()
                         << size[0] << "x" << size[1] << " pixel " << pixel[0] << "," << pixel[1]);
            Vector3f origin(7, 7, 7);
            Vector3f direction(9, 9, 9);
            EXPECT_FALSE(
                camera.GetPickRay(pixel[0], pixel[1], size[0], size[1], origin, direction));
            EXPECT_EQ(origin, Vector3f(7, 7, 7));
            EXPECT_EQ(direction, Vector3f(9, 9, 9));
        }
    }
}

// A step is taken whole or not at all. From 4 units away 3.9 leaves the eye at 0.1, while 4 and 5
// leave it where it was.
TEST_F(CameraTest, DollyStopsShortOfTheTarget)
{
    struct Case
    {
        float distance;
        Vector3f eye;
    };
    const Case cases[] = {
        {4.0f, Vector3f(0, 0, 4)},     // would reach the target: refused
        {5.0f, Vector3f(0, 0, 4)},     // would pass it: refused whole, not shortened
        {3.9f, Vector3f(0, 0, 0.1f)},  // stops short
        {-1.0f, Vector3f(0, 0, 5)},    // backwards, unbounded
        {0.0f, Vector3f(0, 0, 4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        // A new camera for each case, so that the moves do not add up.
        Camera camera;
        PlaceAsApplication(camera);
        camera.Dolly(c.distance);
        ExpectNear(camera.position, c.eye, 1e-6f);
        ExpectNear(camera.direction, Vector3f(0, 0, -1), 1e-6f);
        EXPECT_EQ(camera.target, Vector3f(0, 0, 0));
        // The modelview follows: the eye goes to the eye-space origin.
        ExpectNear(Transform(GLTestContext::GetFloats(GL_MODELVIEW_MATRIX, 16), camera.position),
                   Vector3f(0, 0, 0), 1e-5f);
    }
}

// A positive angle about +y takes +z to +x, so the eye goes from (0, 0, 4) to (4, 0, 0), and the
// side (-1, 0, 0) goes to (0, 0, 1).
TEST_F(CameraTest, OrbitAboutUpTurnsEyeAndSideAboutTheTarget)
{
    Camera camera;
    PlaceAsApplication(camera);
    camera.OrbitAboutUp(HALF_PI);
    // The eye's offset has length 4, which scales the rounding of the rotation, hence a looser
    // tolerance than for the unit axes.
    ExpectNear(camera.position, Vector3f(4, 0, 0), 1e-5f);
    ExpectNear(camera.side, Vector3f(0, 0, 1), 1e-6f);
    ExpectNear(camera.up, Vector3f(0, 1, 0), 1e-6f);
    ExpectNear(camera.direction, Vector3f(-1, 0, 0), 1e-6f);
    EXPECT_EQ(camera.target, Vector3f(0, 0, 0));
    const std::vector<GLfloat> modelview = GLTestContext::GetFloats(GL_MODELVIEW_MATRIX, 16);
    ExpectNear(Transform(modelview, Vector3f(0, 0, 0)), Vector3f(0, 0, -4), 1e-5f);
    // side stays the image's left: eye-space -x.
    ExpectNear(Transform(modelview, Vector3f(0, 0, 1)), Vector3f(-1, 0, -4), 1e-5f);
}

TEST_F(CameraTest, OrbitAboutSideTurnsEyeAndUpAboutTheTarget)
{
    Camera camera;
    PlaceAsApplication(camera);
    // A right-handed quarter turn about side (-1, 0, 0) takes +z to +y and +y to -z.
    camera.OrbitAboutSide(HALF_PI);
    ExpectNear(camera.position, Vector3f(0, 4, 0), 1e-5f);
    ExpectNear(camera.up, Vector3f(0, 0, -1), 1e-6f);
    ExpectNear(camera.side, Vector3f(-1, 0, 0), 1e-6f);
    ExpectNear(camera.direction, Vector3f(0, -1, 0), 1e-6f);
    // The frame must keep side x up = direction through a turn; a flipped sign in one axis would
    // mirror the image.
    ExpectNear(camera.side.Cross(camera.up), camera.direction, 1e-6f);
}

TEST_F(CameraTest, OrbitsThereAndBackRestoreTheFrame)
{
    // 2.9 is nearly half a turn and carries the eye past the pole when orbiting about side. A
    // limit on the tilt would keep the way back from restoring the frame.
    const float angles[] = {0.3f, -1.2f, 2.9f};
    for (float angle : angles)
    {
        SCOPED_TRACE(angle);
        Camera camera;
        PlaceAsApplication(camera);
        camera.OrbitAboutUp(angle);
        camera.OrbitAboutUp(-angle);
        ExpectNear(camera.position, Vector3f(0, 0, 4), 1e-5f);
        ExpectNear(camera.side, Vector3f(-1, 0, 0), 1e-6f);
        // Goes on from the frame restored above, so the rounding of both round trips counts
        // towards the tolerances.
        camera.OrbitAboutSide(angle);
        camera.OrbitAboutSide(-angle);
        ExpectNear(camera.position, Vector3f(0, 0, 4), 1e-5f);
        ExpectNear(camera.up, Vector3f(0, 1, 0), 1e-6f);
        ExpectNear(camera.direction, Vector3f(0, 0, -1), 1e-6f);
    }
}

TEST_F(CameraTest, PansMoveEyeAndTargetTogether)
{
    Camera camera;
    PlaceAsApplication(camera);
    // The side vector points to the image's left, so a positive distance moves the eye towards -x.
    camera.PanSide(1.0f);
    ExpectNear(camera.position, Vector3f(-1, 0, 4), 1e-6f);
    ExpectNear(camera.target, Vector3f(-1, 0, 0), 1e-6f);
    camera.PanUp(-0.5f);
    ExpectNear(camera.position, Vector3f(-1, -0.5f, 4), 1e-6f);
    ExpectNear(camera.target, Vector3f(-1, -0.5f, 0), 1e-6f);
    ExpectNear(camera.direction, Vector3f(0, 0, -1), 1e-6f);
    ExpectNear(Transform(GLTestContext::GetFloats(GL_MODELVIEW_MATRIX, 16), camera.target),
               Vector3f(0, 0, -4), 1e-5f);

    // A side of other than unit length pans by the distance, not by the vector.
    camera.SetFrame(Vector3f(0, 0, 4), Vector3f(-3, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
    // SetFrame is given a direction and no target, so the target is placed here to match the new
    // eye.
    camera.target = Vector3f(0, 0, 0);
    // With a side of length 3, an unnormalised pan would end at x = -6 instead of -2.
    camera.PanSide(2.0f);
    ExpectNear(camera.position, Vector3f(-2, 0, 4), 1e-6f);
}

TEST_F(CameraTest, OrbitsTurnAboutTheTargetAfterAPan)
{
    // A pan moves the target off the world origin, so an orbit about the origin would show.
    struct Case
    {
        const char* name;
        bool panSide;  // else PanUp
        bool aboutUp;  // else OrbitAboutSide
        Vector3f target;
        Vector3f eye;
    };
    const Case cases[] = {
        // About up (0, 1, 0) a quarter turn takes the offset (0, 0, 4) to (4, 0, 0); about the
        // origin the eye (-1, 0, 4) would go to (4, 0, 1).
        {"pan side, orbit about up", true, true, Vector3f(-1, 0, 0), Vector3f(3, 0, 0)},
        // About side (-1, 0, 0) it takes (0, 0, 4) to (0, 4, 0); about the origin the eye
        // (0, 1, 4) would go to (0, 4, -1).
        {"pan up, orbit about side", false, false, Vector3f(0, 1, 0), Vector3f(0, 5, 0)},
    };
    // Each case pans by one unit first and then makes a quarter turn about the moved target.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera camera;
        PlaceAsApplication(camera);
        if (c.panSide)
        {
            camera.PanSide(1.0f);
        }
        else
        {
            camera.PanUp(1.0f);
        }
        if (c.aboutUp)
        {
            camera.OrbitAboutUp(HALF_PI);
        }
        else
        {
            camera.OrbitAboutSide(HALF_PI);
        }
        ExpectNear(camera.target, c.target, 1e-6f);
        ExpectNear(camera.position, c.eye, 1e-5f);
        // An orbit keeps the eye's distance from the target, and the pan before it moved both
        // alike, so the 4 of the start placement remains.
        EXPECT_NEAR((camera.position - camera.target).Length(), 4.0f, 1e-5f);
        // Still looking at the target: it sits on the view axis, 4 in front of the eye.
        ExpectNear(Transform(GLTestContext::GetFloats(GL_MODELVIEW_MATRIX, 16), camera.target),
                   Vector3f(0, 0, -4), 1e-5f);
    }
}

/// Draws single-pixel points where the camera's own GL matrices put them, and checks that the
/// pick ray of each lit pixel passes within one pixel's width of its point.
class CameraPixelTest : public GLTest
{
protected:
    // 80 x 60 keeps the 4:3 shape, so pixels are square, and is small enough to search the whole
    // image for each point.
    int ContextWidth() const override { return 80; }
    int ContextHeight() const override { return 60; }

    /// The world point that GL's frustum puts at the centre of pixel (column, row from top) at
    /// the given distance along the view direction; eye-space x is the image's right, -side.
    static Vector3f PointAtPixelCentre(const Camera& camera, int column, int row, float depth,
                                       int width, int height)
    {
        // The half pixel aims at the centre, away from the edges where rounding could light a
        // neighbour: column 40 gives 40.5 / 80 = 0.50625.
        const float u = (float(column) + 0.5f) / float(width);
        // Rows count from the top but the frustum from the bottom, so row 30 of 60 becomes 29 and
        // gives 29.5 / 60.
        const float v = (float(height - 1 - row) + 0.5f) / float(height);
        const float ex = camera.frustumLeft + u * (camera.frustumRight - camera.frustumLeft);
        const float ey = camera.frustumBottom + v * (camera.frustumTop - camera.frustumBottom);
        const Vector3f onNear =
            camera.direction * camera.nearDistance - camera.side * ex + camera.up * ey;
        // Scaling the whole near-plane offset moves the point along its line through the eye, so
        // it stays on the same pixel. Depth 4 with near 0.1 scales by 40.
        return camera.position + onNear * (depth / camera.nearDistance);
    }

    // The camera's viewport must cover the context and its matrices must be the current ones in
    // GL, since the points are computed from the camera's fields but drawn through GL's state.
    void CheckPicksHitDrawnPoints(Camera& camera)
    {
        const int width = context->Width();
        const int height = context->Height();
        struct Target
        {
            int column;
            int row;
            float depth;
        };
        // The pixels must differ, and there can be at most five: the red value 50 * (i + 1) has to
        // fit in a byte, and a sixth would need 300.
        const Target targets[] = {{40, 30, 4.0f}, {5, 7, 3.0f}, {71, 12, 5.5f}, {18, 52, 4.5f}};
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Without the depth test no point can be hidden, whatever depth it has.
        glDisable(GL_DEPTH_TEST);
        glPointSize(1.0f);
        std::vector<Vector3f> points;
        glBegin(GL_POINTS);
        for (std::size_t i = 0; i < std::size(targets); ++i)
        {
            const Target& t = targets[i];
            // This runs between glBegin and glEnd, where few GL calls are legal; the helper does
            // plain arithmetic and must stay that way.
            points.push_back(PointAtPixelCentre(camera, t.column, t.row, t.depth, width, height));
            // Each point in its own red value, so it is found again by colour.
            glColor3ub(GLubyte(50 * (i + 1)), 255, 0);
            glVertex3f(points.back().x, points.back().y, points.back().z);
        }
        glEnd();

        const std::vector<unsigned char> image = context->ReadPixels();
        const float pixelWidthAtNear = (camera.frustumRight - camera.frustumLeft) / float(width);
        for (std::size_t i = 0; i < std::size(targets); ++i)
        {
            SCOPED_TRACE(i);
            int found = 0;
            int foundColumn = -1;
            int foundRow = -1;
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    // Four bytes to a pixel, with row 0 at the top of the image, the same order as
                    // the target rows.
                    const unsigned char* p = &image[(std::size_t(y) * width + x) * 4];
                    if (p[0] == 50 * (i + 1) && p[1] == 255)
                    {
                        ++found;
                        foundColumn = x;
                        foundRow = y;
                    }
                }
            }
            // A failed assertion returns from this helper, so the remaining targets are then left
            // unchecked.
            ASSERT_EQ(found, 1) << "the point must light exactly one pixel";
            EXPECT_EQ(foundColumn, targets[i].column);
            EXPECT_EQ(foundRow, targets[i].row);

            Vector3f origin;
            Vector3f direction;
            ASSERT_TRUE(camera.GetPickRay(foundColumn, foundRow, width, height, origin, direction));
            // Depth is measured along the view direction, not along the ray, because the width of
            // a pixel grows with that depth.
            const float depth = (points[i] - camera.position).Dot(camera.direction);
            // With the 30 degree frustum a pixel is about 0.00089 wide at near 0.1, and so about
            // 0.036 at depth 4.
            const float pixelWidth = pixelWidthAtNear * depth / camera.nearDistance;
            // The pick convention aims at (x + 1) / width, half a pixel from the drawn centre in
            // each direction. That makes a miss of about 0.71 pixel widths, which the bound of one
            // allows.
            EXPECT_LE(DistanceToRay(points[i], origin, direction), pixelWidth);
        }
    }
};

TEST_F(CameraPixelTest, PickRaysPassThroughThePointsGLDrawsAtTheirPixels)
{
    Camera camera;
    // The constructor leaves an empty viewport, so nothing could be drawn before this call.
    camera.SetViewport(0, 0, context->Width(), context->Height());
    camera.SetPerspective(30.0f, float(context->Width()) / float(context->Height()), 0.1f, 100.0f);
    PlaceAsApplication(camera);
    CheckPicksHitDrawnPoints(camera);
}

TEST_F(CameraPixelTest, PickRaysMatchTheImageAfterOrbitsAndPans)
{
    Camera camera;
    camera.SetViewport(0, 0, context->Width(), context->Height());
    // Another angle and a near distance of 0.5, so a result that holds just for the first frustum
    // would show.
    camera.SetPerspective(40.0f, float(context->Width()) / float(context->Height()), 0.5f, 50.0f);
    PlaceAsApplication(camera);
    // The orbits turn the frame off the world axes and the pans then move the target off the
    // origin, so an error in the order or sign of side, up and direction cannot cancel out as
    // easily as in the start placement.
    camera.OrbitAboutUp(0.7f);
    camera.OrbitAboutSide(-0.4f);
    camera.PanSide(0.3f);
    camera.PanUp(-0.2f);
    CheckPicksHitDrawnPoints(camera);
}

}  // namespace

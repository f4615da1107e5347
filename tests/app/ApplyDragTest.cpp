#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/Application.h"
#include "app/DecalMesh.h"
#include "geometry/LocalFrame.h"
#include "mesh/TriangleMesh.h"
#include "view/Camera.h"
#include "view/GLTestContext.h"

namespace
{

using Wm4::Vector3f;

void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class ApplyDragTest : public GLTest
{
};

// One motion event of every drag mode, from the start-up view (eye (0, 0, 4), side (-1, 0, 0),
// up (0, 1, 0), target at the origin) and a fresh scene (frame at the origin with the identity
// axes, radius 0.3). Each case checks everything a drag may move, so a mode that touches
// something it should not fails as well as one that moves the wrong way or by the wrong amount.
TEST_F(ApplyDragTest, EachModeMovesItsOwnThingByItsFactorAndDirection)
{
    const float s1 = std::sin(1.0f);
    const float c1 = std::cos(1.0f);
    const float s05 = std::sin(0.5f);
    const float c05 = std::cos(0.5f);
    const Vector3f startEye(0, 0, 4);
    const Vector3f origin(0, 0, 0);
    const Vector3f unitX(1, 0, 0);
    const LocalFrame hitFrame(Vector3f(0.1f, 0.2f, 0.3f));

    struct Case
    {
        const char* name;
        DragMode mode;
        float dx;
        float dy;
        const LocalFrame* hit;
        bool redisplay;
        Vector3f eye;
        Vector3f target;
        Vector3f centre;
        Vector3f axis0;
        float radius;
    };
    const Case cases[] = {
        // dx = 100 orbits by -1 radian about up (0, 1, 0): the eye swings towards -x.
        {"orbit right", DragOrbit, 100, 0, nullptr, true, Vector3f(-4 * s1, 0, 4 * c1), origin,
         origin, unitX, 0.3f},
        // dy = 100 orbits by +1 radian about side (-1, 0, 0): the eye rises towards +y.
        {"orbit down", DragOrbit, 0, 100, nullptr, true, Vector3f(0, 4 * s1, 4 * c1), origin,
         origin, unitX, 0.3f},
        // dx = 100 pans by 1 along side (-1, 0, 0), dy = -50 by -0.5 along up.
        {"pan right", DragPan, 100, 0, nullptr, true, Vector3f(-1, 0, 4), Vector3f(-1, 0, 0),
         origin, unitX, 0.3f},
        {"pan up", DragPan, 0, -50, nullptr, true, Vector3f(0, -0.5f, 4), Vector3f(0, -0.5f, 0),
         origin, unitX, 0.3f},
        // (dx - dy) * 0.01 towards the target.
        {"dolly right", DragDolly, 100, 0, nullptr, true, Vector3f(0, 0, 3), origin, origin, unitX,
         0.3f},
        {"dolly up", DragDolly, 0, -50, nullptr, true, Vector3f(0, 0, 3.5f), origin, origin, unitX,
         0.3f},
        {"dolly left", DragDolly, -100, 0, nullptr, true, Vector3f(0, 0, 5), origin, origin, unitX,
         0.3f},
        // (dx + dy) * -0.005 about the normal (0, 0, 1): right or down turns clockwise.
        {"rotate right", DragRotate, 100, 0, nullptr, true, startEye, origin, origin,
         Vector3f(c05, -s05, 0), 0.3f},
        {"rotate down", DragRotate, 0, 100, nullptr, true, startEye, origin, origin,
         Vector3f(c05, -s05, 0), 0.3f},
        {"rotate up", DragRotate, 0, -100, nullptr, true, startEye, origin, origin,
         Vector3f(c05, s05, 0), 0.3f},
        // 1 + (dx - dy) * 0.005.
        {"scale right and up", DragScale, 10, -10, nullptr, true, startEye, origin, origin, unitX,
         0.33f},
        {"scale down", DragScale, 0, 20, nullptr, true, startEye, origin, origin, unitX, 0.27f},
        {"move centre", DragMoveCenter, 5, 5, &hitFrame, true, startEye, origin, hitFrame.origin,
         unitX, 0.3f},
        {"move centre without a hit", DragMoveCenter, 5, 5, nullptr, true, startEye, origin, origin,
         unitX, 0.3f},
        {"none", DragNone, 100, 100, &hitFrame, false, startEye, origin, origin, unitX, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera camera;
        SetUpViewAndLights(camera);
        DecalMesh scene;
        EXPECT_EQ(ApplyDrag(c.mode, c.dx, c.dy, c.hit, camera, scene), c.redisplay);
        ExpectNear(camera.position, c.eye, 1e-5f);
        ExpectNear(camera.target, c.target, 1e-6f);
        // The camera keeps looking at its target.
        Vector3f towards = c.target - c.eye;
        towards = towards / towards.Length();
        ExpectNear(camera.direction, towards, 1e-5f);
        ExpectNear(scene.GetFrame().origin, c.centre, 1e-7f);
        ExpectNear(scene.GetFrame().axis[0], c.axis0, 1e-6f);
        ExpectNear(scene.GetFrame().axis[2], Vector3f(0, 0, 1), 1e-6f);
        EXPECT_FLOAT_EQ(scene.GetRadius(), c.radius);
    }
}

// '+' and '-' scale the radius by 1.1 and 0.9, press after press; the keys beside them and
// the other letters change nothing.
TEST(ApplyRadiusKeyTest, PlusAndMinusScaleTheRadiusByTheirFactors)
{
    DecalMesh scene;
    scene.SetMesh(TriangleMesh());
    ASSERT_EQ(scene.GetRadius(), 0.3f);
    float expected = 0.3f;
    for (unsigned char key : {'+', '+', '-', '+', '-', '-'})
    {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ApplyRadiusKey(key, scene));
        expected *= key == '+' ? 1.1f : 0.9f;
        EXPECT_EQ(scene.GetRadius(), expected);
    }
    scene.UpdateParameterization();
    for (unsigned char key : {'=', '_', '*', 'd', 'w', '\0'})
    {
        SCOPED_TRACE(int(key));
        EXPECT_FALSE(ApplyRadiusKey(key, scene));
        EXPECT_EQ(scene.GetRadius(), expected);
        EXPECT_TRUE(scene.IsUpToDate());
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "app/Application.h"
#include "app/DecalMesh.h"
#include "view/Camera.h"
#include "view/GLTestContext.h"

namespace
{

using Wm4::Vector3f;

/// One motion event of an Alt + right drag, dx pixels to the right.
void DollyEvent(Camera& camera, DecalMesh& scene, float dx)
{
    ApplyDrag(DragDolly, dx, 0.0f, nullptr, camera, scene);
}

/// The view stays usable: a unit view direction, the eye in front of the target, and a unit
/// pick ray through the middle of the window.
::testing::AssertionResult SeesTheTarget(const Camera& camera)
{
    const float length = camera.direction.Length();
    if (!(std::fabs(length - 1.0f) < 1e-5f))
    {
        return ::testing::AssertionFailure() << "view direction of length " << length;
    }
    const float ahead = (camera.target - camera.position).Dot(camera.direction);
    if (!(ahead > 0.0f))
    {
        return ::testing::AssertionFailure() << "target " << ahead << " along the view";
    }
    Vector3f origin, ray;
    if (!camera.GetPickRay(399, 299, 800, 600, origin, ray) ||
        !(std::fabs(ray.Length() - 1.0f) < 1e-5f))
    {
        return ::testing::AssertionFailure() << "no unit pick ray";
    }
    return ::testing::AssertionSuccess();
}

class DollyDragTest : public GLTest
{
};

TEST_F(DollyDragTest, SlowDragOntoTheTargetStopsShortWithTheViewKept)
{
    // 16 events of +27 px (0.27 each) bring the eye from 4 to 0.22; one-pixel steps (0.01)
    // then walk it down until the last one would leave only rounding between eye and target.
    Camera camera;
    DecalMesh scene;
    SetUpViewAndLights(camera);
    for (int i = 0; i < 16; ++i)
    {
        DollyEvent(camera, scene, 27.0f);
        ASSERT_TRUE(SeesTheTarget(camera)) << "fast event " << i;
    }
    EXPECT_NEAR(camera.position.z, 0.22f, 1e-5f);
    for (int i = 0; i < 100; ++i)
    {
        DollyEvent(camera, scene, 1.0f);
        ASSERT_TRUE(SeesTheTarget(camera)) << "slow event " << i;
    }
    // The slow steps still get as near as one step allows.
    const float distance = (camera.target - camera.position).Length();
    EXPECT_GT(distance, 0.0f);
    EXPECT_LT(distance, 0.0101f);
    EXPECT_EQ(camera.direction, Vector3f(0, 0, -1));

    // Dollying out by what went in gives back the first view.
    DollyEvent(camera, scene, -399.0f);
    EXPECT_NEAR(camera.position.z, 4.0f, 1e-5f);
    EXPECT_EQ(camera.position.x, 0.0f);
    EXPECT_EQ(camera.position.y, 0.0f);
    EXPECT_TRUE(SeesTheTarget(camera));
}

TEST_F(DollyDragTest, RandomBackAndForthDragsNeverBlindTheCamera)
{
    // Drags of random length in and out, as a user hunting for a close view does, each ending in
    // slow one-pixel steps towards the target.
    std::mt19937 rng(1215);
    std::uniform_int_distribution<int> drags(2, 8);
    std::uniform_int_distribution<int> events(1, 20);
    std::uniform_int_distribution<int> pixels(1, 40);
    std::bernoulli_distribution inwards(0.7);
    DecalMesh scene;
    const int sequences = 300;
    int blind = 0;
    for (int sequence = 0; sequence < sequences; ++sequence)
    {
        Camera camera;
        SetUpViewAndLights(camera);
        const int dragCount = drags(rng);
        for (int d = 0; d < dragCount; ++d)
        {
            const float sign = inwards(rng) ? 1.0f : -1.0f;
            const int eventCount = events(rng);
            for (int e = 0; e < eventCount; ++e)
            {
                DollyEvent(camera, scene, sign * float(pixels(rng)));
            }
            for (int e = 0; e < 60; ++e)
            {
                DollyEvent(camera, scene, 1.0f);
            }
        }
        const ::testing::AssertionResult seen = SeesTheTarget(camera);
        if (!seen && ++blind == 1)
        {
            ADD_FAILURE() << "sequence " << sequence << ": " << seen.message();
        }
    }
    EXPECT_EQ(blind, 0) << "of " << sequences << " sequences";
}

TEST_F(DollyDragTest, StepsThatLeaveTooLittleOfTheDistanceAreRefused)
{
    // From the start placement (4 from the target) a step must leave at least 4 / 1024.
    struct Case
    {
        float step;
        float eyeZ;
    };
    const Case cases[] = {
        {3.99f, 0.01f},    // leaves 0.01: taken
        {3.995f, 0.005f},  // leaves 0.005, above 4 / 1024 = 0.0039: taken
        {3.997f, 4.0f},    // leaves 0.003: refused
        {3.99999f, 4.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.step);
        Camera camera;
        SetUpViewAndLights(camera);
        camera.Dolly(c.step);
        EXPECT_NEAR(camera.position.z, c.eyeZ, 1e-6f);
        EXPECT_TRUE(SeesTheTarget(camera));
    }

    // Steps that each halve the distance are all taken until it is too short to give a view
    // direction; the eye then stays.
    Camera camera;
    SetUpViewAndLights(camera);
    for (int i = 0; i < 40; ++i)
    {
        camera.Dolly(0.5f * (camera.target - camera.position).Length());
        ASSERT_TRUE(SeesTheTarget(camera)) << "halving " << i;
    }
    EXPECT_LT(camera.position.z, 1e-5f);
}

class DecalRadiusDragTest : public GLTest
{
};

TEST_F(DecalRadiusDragTest, LongEnlargingDragsKeepTheRadiusFiniteAndShrinkable)
{
    // Nineteen Ctrl-drags of 1,000 px, reported as motion events of 10 px (a factor of 1.05
    // each): 1.05^1900 times 0.3 is far beyond the float range.
    Camera camera;
    DecalMesh scene;
    float previous = scene.GetRadius();
    int grown = 0;
    for (int drag = 0; drag < 19; ++drag)
    {
        for (int e = 0; e < 100; ++e)
        {
            ApplyDrag(DragScale, 10.0f, 0.0f, nullptr, camera, scene);
            ASSERT_TRUE(std::isfinite(scene.GetRadius())) << "drag " << drag << " event " << e;
            grown += scene.GetRadius() > previous ? 1 : 0;
            previous = scene.GetRadius();
        }
    }
    // It grew for as long as the float range allowed.
    EXPECT_GT(scene.GetRadius(), 1e37f);
    EXPECT_GT(grown, 1700);

    // '-' and shrinking drags take it down again.
    const float large = scene.GetRadius();
    scene.ScaleRadius(0.9f);
    EXPECT_EQ(scene.GetRadius(), large * 0.9f);
    for (int e = 0; e < 2000; ++e)
    {
        ApplyDrag(DragScale, -10.0f, 0.0f, nullptr, camera, scene);
    }
    EXPECT_EQ(scene.GetRadius(), 0.01f);
}

}  // namespace

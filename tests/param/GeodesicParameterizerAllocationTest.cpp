/*
 * Replaces the global allocation functions with counting ones, then checks that a warmed-up
 * parameterizer works without touching the heap. The test drags a seed over a few vertices with
 * writes until the buffers have grown, reads the counter, repeats the drag without writes and
 * expects the counter to stand still. A second measurement does the same for writing one unchanged
 * region. The order matters: a reading taken before the warm-up would count the growth of the
 * buffers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "geometry/GeometryHelpers.h"
#include "param/GeodesicParameterizer.h"
#include "param/ParamTestSupport.h"

// Every heap allocation of this executable passes through here and is counted.
namespace
{
// Goes up with each operator new and is not lowered by a delete, so a buffer freed and allocated
// again still shows up as a difference.
long allocationCount = 0;
}

void* operator new(std::size_t size)
{
    ++allocationCount;
    // malloc(0) may return null, which would be taken for exhausted memory and throw, so a request
    // for 0 bytes asks for 1.
    if (void* p = std::malloc(size == 0 ? 1 : size))
    {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

TEST(GeodesicParameterizerAllocationTest, SteadyComputationsAllocateNothing)
{
    TriangleMesh mesh;
    ASSERT_TRUE(paramtest::LoadObj(paramtest::MeshPath("lion-head.obj"), mesh));
    mesh.AppendUVSet();
    float minimum, longest, average;
    mesh.GetEdgeLengthStats(minimum, longest, average);
    GeodesicParameterizer generator;
    generator.Initialize(mesh);

    // A short drag back and forth over a few vertices, the radius and the frame changing.
    struct Step
    {
        int vertex;
        float radius;
        float angle;
    };
    const Step steps[] = {{4000, 0.3f, 0.0f},
                          {4001, 0.25f, 0.3f},
                          {4003, 0.35f, 0.6f},
                          {4001, 0.3f, -0.2f},
                          {4000, 0.3f, 0.0f}};
    auto run = [&](const Step& s, bool write)
    {
        Wm4::Vector3f p, n;
        mesh.GetVertex(s.vertex, p, &n);
        LocalFrame frame(p, n);
        frame.Rotate(AxisAngleMatrix(frame.axis[2], s.angle));
        generator.Compute(p, s.radius + longest, frame);
        if (write)
        {
            generator.WriteUVs(mesh, 0);
        }
    };
    for (int round = 0; round < 2; ++round)
    {
        for (const Step& s : steps)
        {
            run(s, true);
        }
    }
    const long before = allocationCount;
    for (int round = 0; round < 3; ++round)
    {
        for (const Step& s : steps)
        {
            run(s, false);
        }
    }
    EXPECT_EQ(allocationCount - before, 0) << "Compute allocated";

    // Writing the same region again overwrites the set's values in place.
    run(steps[0], true);
    const long beforeWrite = allocationCount;
    for (int i = 0; i < 5; ++i)
    {
        run(steps[0], true);
    }
    EXPECT_EQ(allocationCount - beforeWrite, 0) << "WriteUVs of an unchanged region allocated";
}

}  // namespace

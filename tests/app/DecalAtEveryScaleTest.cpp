#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/DecalMesh.h"
#include "geometry/GeometryHelpers.h"
#include "geometry/LocalFrame.h"
#include "mesh/TriangleMesh.h"
#include "param/GeodesicParameterizer.h"
#include "support/ScaledMesh.h"

using Wm4::Vector2f;
using Wm4::Vector3f;

namespace
{

struct Decal
{
    LocalFrame frame;
    std::vector<bool> reached;
    std::vector<Vector2f> uv;
    /// The vertex each reached vertex took its coordinates from; -1 for the decal centre.
    std::vector<int> parent;
};

/// The frame a load snaps a decal centred at start to on mesh, and the coordinates around it up
/// to limit.
Decal DecalOn(const TriangleMesh& mesh, const Vector3f& start, float limit)
{
    DecalMesh scene;
    scene.MoveCenter(LocalFrame(start));
    scene.SetMesh(mesh);
    Decal decal;
    decal.frame = scene.GetFrame();

    TriangleMesh target;
    target.Copy(mesh);
    target.AppendUVSet();
    target.InitializeUVSet(0);
    GeodesicParameterizer parameterizer;
    parameterizer.Initialize(mesh);
    parameterizer.Compute(decal.frame.origin, limit, decal.frame);
    parameterizer.WriteUVs(target, 0);
    for (int v = 0; v < target.GetMaxVertexID(); ++v)
    {
        Vector2f uv;
        decal.reached.push_back(target.GetVertexUV(v, 0, uv));
        decal.uv.push_back(uv);
    }
    decal.parent.assign(decal.uv.size(), -1);
    for (const ParamVertex* r : parameterizer.GetVisited())
    {
        decal.parent[std::size_t(r->vertex)] = r->parent->vertex;
    }
    return decal;
}

class DecalAtEveryScaleTest : public ::testing::TestWithParam<std::string>
{
};

TEST_P(DecalAtEveryScaleTest, FrameAndCoordinatesScaleWithTheModel)
{
    TriangleMesh unitMesh;
    std::string error;
    ASSERT_TRUE(unitMesh.ReadOBJ(std::string(TEST_DATA_DIR) + "/" + GetParam(), error));
    // A limit well inside the model, as the decal radius 0.3 is on a model 2 wide.
    // The start is off the models' planes of symmetry, where two nearest points would tie.
    const float limit = 0.4f;
    const Vector3f start(0.13f, -0.07f, 0.21f);
    const Decal unit = DecalOn(unitMesh, start, limit);
    int reached = 0;
    for (bool r : unit.reached)
    {
        reached += r ? 1 : 0;
    }
    ASSERT_GT(reached, 20);

    for (float s : {0.001f, 0.01f, 0.1f, 10.0f, 1000.0f})
    {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        TriangleMesh mesh;
        testmesh::ScaledCopy(unitMesh, s, mesh);
        const Decal scaled = DecalOn(mesh, start * s, limit * s);
        const Vector3f origin = unit.frame.origin * s;
        EXPECT_LT((scaled.frame.origin - origin).Length(), 1e-5f * s);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_LT((scaled.frame.axis[i] - unit.frame.axis[i]).Length(), 1e-4f) << "axis " << i;
        }
        // Vertices right at the limit may fall either side of it by rounding.
        // NOTE: a vertex offered two chains whose lengths differ by less than the rounding of
        // the stored distances may take either as parent, depending on the scale, and that
        // moves it and its subtree: coordinates are compared where the whole chain of parents
        // is the same, and such turns must stay few (under 2 % on these meshes).
        auto sameChain = [&](std::size_t v)
        {
            for (int at = int(v); at != -1; at = unit.parent[std::size_t(at)])
            {
                if (unit.parent[std::size_t(at)] != scaled.parent[std::size_t(at)])
                {
                    return false;
                }
            }
            return true;
        };
        int differ = 0, turned = 0, off = 0;
        for (std::size_t v = 0; v < unit.uv.size(); ++v)
        {
            if (unit.reached[v] != scaled.reached[v])
            {
                ++differ;
                continue;
            }
            if (!unit.reached[v])
            {
                continue;
            }
            if (unit.parent[v] != scaled.parent[v])
            {
                ++turned;
            }
            if (sameChain(v) && (scaled.uv[v] - unit.uv[v] * s).Length() > 1e-4f * limit * s &&
                ++off <= 5)
            {
                ADD_FAILURE() << "vertex " << v << ": (" << scaled.uv[v].x << ", " << scaled.uv[v].y
                              << ") against (" << unit.uv[v].x * s << ", " << unit.uv[v].y * s
                              << ")";
            }
        }
        EXPECT_LE(differ, reached / 100);
        EXPECT_LE(turned, reached / 40);
        EXPECT_EQ(off, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, DecalAtEveryScaleTest,
                         ::testing::Values("../../data/doghead.obj", "meshes/cow.obj",
                                           "meshes/fandisk.obj", "meshes/elephant-with-holes.obj"),
                         [](const ::testing::TestParamInfo<std::string>& param)
                         {
                             const std::size_t slash = param.param.rfind('/');
                             std::string name = param.param.substr(slash + 1);
                             name = name.substr(0, name.size() - 4);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(DecalSnapTest, SnapOntoANearlyFlatTriangleKeepsTheNormalAmongItsCorners)
{
    // Three corners almost on a line, apex lifted by h, corner normals tilted 0.1 apart, and a
    // second triangle far off (a tree needs two). The load snaps onto the long side, where the
    // blend of the corner normals must stay among them: within their cone about +z.
    //
    //   p0 ------ p2 ------------ p1     (p2 lifted by h in y)
    for (float s : {0.001f, 1.0f, 1000.0f})
    {
        for (float h : {1e-4f, 1e-5f, 1e-6f})
        {
            for (float apex : {-0.4f, 0.1f, 0.5f})
            {
                for (float x : {-0.7f, -0.3f, 0.25f, 0.6f})
                {
                    SCOPED_TRACE(::testing::Message() << "scale " << s << ", h " << h << ", apex "
                                                      << apex << ", x " << x);
                    const Vector3f normals[3] = {Vector3f(0.1f, 0, 1) / std::sqrt(1.01f),
                                                 Vector3f(-0.1f, 0, 1) / std::sqrt(1.01f),
                                                 Vector3f(0, 0.1f, 1) / std::sqrt(1.01f)};
                    const Vector3f corners[6] = {{-1, 0, 0}, {1, 0, 0},  {apex, h, 0},
                                                 {5, 5, -5}, {6, 5, -5}, {5, 6, -5}};
                    TriangleMesh mesh;
                    for (int i = 0; i < 6; ++i)
                    {
                        mesh.AppendVertex(corners[i] * s, &normals[i % 3]);
                    }
                    mesh.AppendTriangle(0, 1, 2);
                    mesh.AppendTriangle(3, 4, 5);

                    DecalMesh scene;
                    scene.MoveCenter(LocalFrame(Vector3f(x, -0.5f, 0.5f) * s));
                    scene.SetMesh(mesh);
                    const LocalFrame& frame = scene.GetFrame();
                    EXPECT_LT((frame.origin - Vector3f(x, 0, 0) * s).Length(), 1e-5f * s);
                    EXPECT_GE(frame.axis[2].z, normals[0].z - 1e-5f);
                }
            }
        }
    }
}

TEST(DecalSnapTest, PickOnANeedleBlendsTheCornerNormalsAtTheHit)
{
    // A needle of tip angle t in the plane z = 0, its tip as each corner in turn, with corner
    // normals tilted apart, and a second triangle far off. A ray straight down through a blend
    // of the corners must give the normal of that blend, whichever corner comes last.
    const Vector3f tilted[3] = {Vector3f(0.3f, 0, 1), Vector3f(-0.3f, 0.1f, 1),
                                Vector3f(0, -0.3f, 1)};
    for (float degrees : {1.0f, 0.5f, 0.2f, 0.05f})
    {
        const float t = degrees * 3.14159265f / 180.0f;
        const Vector3f ends[3] = {{0, 0, 0}, {1, 0, 0}, {std::cos(t), std::sin(t), 0}};
        for (int last = 0; last < 3; ++last)
        {
            SCOPED_TRACE(::testing::Message() << degrees << " degrees, tip at corner " << last);
            TriangleMesh mesh;
            Vector3f corners[3];
            for (int i = 0; i < 3; ++i)
            {
                corners[i] = ends[(i + 3 - last) % 3];
                mesh.AppendVertex(corners[i], &tilted[i]);
            }
            for (const Vector3f& far : {Vector3f(5, 5, -5), Vector3f(6, 5, -5), Vector3f(5, 6, -5)})
            {
                mesh.AppendVertex(far, &Vector3f::UNIT_Z);
            }
            mesh.AppendTriangle(0, 1, 2);
            mesh.AppendTriangle(3, 4, 5);
            DecalMesh scene;
            scene.SetMesh(mesh);

            // Weights of the far end's midpoint region: 0.1 of the tip, the rest shared.
            const float w[3] = {last == 0 ? 0.1f : 0.45f, last == 1 ? 0.1f : 0.45f,
                                last == 2 ? 0.1f : 0.45f};
            const Vector3f target = corners[0] * w[0] + corners[1] * w[1] + corners[2] * w[2];
            Vector3f point, normal;
            ASSERT_TRUE(scene.PickSurface(
                Wm4::Ray3f(Vector3f(target.x, target.y, 1.0f), -Vector3f::UNIT_Z), point, normal));
            Vector3f expected = tilted[0] * w[0] + tilted[1] * w[1] + tilted[2] * w[2];
            Normalize(expected);
            const float angle = std::acos(std::min(1.0f, normal.Dot(expected)));
            EXPECT_LT(angle, 0.1f * 3.14159265f / 180.0f)
                << "normal off by " << angle * 180 / 3.14159265f << " degrees";
        }
    }
}

}  // namespace

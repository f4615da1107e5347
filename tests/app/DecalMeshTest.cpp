/*
 * Drives a DecalMesh through its public calls and checks what can be seen from outside: the mesh
 * it holds, UV set 0, the local frame, the radius and the stale flag. Most tests put a small mesh
 * into the scene, change the frame or radius, run UpdateParameterization and compare the state
 * before and after. The fixture swaps the dialog for a recorder, so load and export failures can
 * be compared as text with what went to the error stream. Mesh builders, ray and comparison
 * helpers come first and are shared by the tests. Exact comparisons are used where a value must
 * not have been touched, tolerances where it was computed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/DecalMesh.h"
#include "kit/Math.h"
#include "platform/MessageBox.h"
#include "support/MeshFixtures.h"

namespace
{

struct RecordedBox
{
    // Both strings are copies, so a record stays valid after the handler call that delivered it.
    std::string caption;
    std::string text;
};

/// Replaces the dialog for the lifetime of the fixture and records every box shown.
class DecalMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler captures the fixture itself, so it may stay installed no longer than the
        // fixture lives.
        SetMessageBoxHandler(
            [this](const std::string& caption, const std::string& text) {
                boxes.push_back({caption, text});
            });
    }
    // Also clears a handler that a test body installed in place of the fixture's, whose captured
    // locals are gone by now.
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // Boxes in the order shown. Tests that loop over cases clear it before each load or export, so
    // that index 0 is the box of the current case.
    std::vector<RecordedBox> boxes;
};

//        P1
//       / | \    four triangles around O in the plane z = height,
//     P2--O--P0    O = (0, 0, height), Pi at unit distance
//       \ | /
//        P3
void BuildFan(TriangleMesh& fan, const Wm4::Vector3f& centreNormal,
              const Wm4::Vector3f (&outerNormals)[4], float height = 0.0f)
{
    const Wm4::Vector3f origin(0.0f, 0.0f, height);
    const int o = fan.AppendVertex(origin, &centreNormal);
    // Spokes have length 1 and rim edges sqrt(2), which is the longest edge the tests expect from
    // GetMaxEdgeLength.
    const Wm4::Vector3f outer[4] = {
        {1, 0, height}, {0, 1, height}, {-1, 0, height}, {0, -1, height}};
    int p[4];
    for (int i = 0; i < 4; ++i)
    {
        p[i] = fan.AppendVertex(outer[i], &outerNormals[i]);
    }
    for (int i = 0; i < 4; ++i)
    {
        // Corners run counter-clockwise seen from +z. The modulo closes the ring: i = 3 gives O,
        // P3, P0. Each outer vertex thus belongs to two triangles.
        fan.AppendTriangle(o, p[i], p[(i + 1) % 4]);
    }
}

void BuildFlatFan(TriangleMesh& fan, float height = 0.0f)
{
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    const Wm4::Vector3f outer[4] = {up, up, up, up};
    BuildFan(fan, up, outer, height);
}

/// A unit ray that meets the plane z = 0 at target, slanted so that no direction component is
/// zero (the tree's slab test then never multiplies a zero by an infinity).
Wm4::Ray3f RayThrough(const Wm4::Vector3f& target)
{
    Wm4::Vector3f direction(0.03f, 0.02f, -1.0f);
    direction = direction / direction.Length();
    // Starts two units before the target, so the hit lies at ray parameter 2, and the start is
    // about 1.9987 above the plane.
    return Wm4::Ray3f(target - 2.0f * direction, direction);
}

// The argument must not have zero length, since it is divided by its own length.
Wm4::Vector3f Unit(const Wm4::Vector3f& v)
{
    return v / v.Length();
}

// The tolerance applies to each component by itself, not to the distance between the points.
void ExpectNear(const Wm4::Vector3f& expected, const Wm4::Vector3f& actual, float tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Compares exactly on purpose: it proves that a frame was left alone, where a frame turned away
// and back would differ by rounding.
void ExpectSameFrame(const LocalFrame& expected, const LocalFrame& actual)
{
    EXPECT_EQ(expected.origin, actual.origin);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expected.axis[i], actual.axis[i]) << "axis " << i;
    }
}

int CountUVs(const TriangleMesh& mesh)
{
    int count = 0;
    // Runs to the maximum ID instead of the vertex count, because removed vertices can leave gaps
    // in the IDs. The live check comes first so that dead IDs are not asked for coordinates.
    for (int v = 0; v < mesh.GetMaxVertexID(); ++v)
    {
        Wm4::Vector2f uv;
        if (mesh.IsLiveVertex(v) && mesh.GetVertexUV(v, 0, uv))
        {
            ++count;
        }
    }
    return count;
}

/// text with every "@" replaced by path.
std::string WithPath(std::string text, const std::string& path)
{
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
    {
        text.replace(at, 1, path);
        // Steps past the inserted path. Without this, a path that itself contains "@" would be
        // found and replaced again without end.
        at += path.size();
    }
    return text;
}

// An earlier file of the same name is overwritten. The stream closes when the function returns, so
// the contents are on file before the caller loads them.
std::string WriteTempFile(const std::string& name, const std::string& contents)
{
    const std::string path = ::testing::TempDir() + name;
    std::ofstream out(path);
    out << contents;
    return path;
}

}  // namespace

TEST_F(DecalMeshTest, StartsEmptyAtOriginWithDefaultRadius)
{
    DecalMesh scene;
    ExpectSameFrame(LocalFrame(), scene.GetFrame());
    EXPECT_EQ(0.3f, scene.GetRadius());
    EXPECT_EQ(0.0f, scene.GetMaxEdgeLength());
    // A scene with no mesh has nothing to compute, so it starts as up to date and becomes stale
    // with the first change.
    EXPECT_TRUE(scene.IsUpToDate());
    EXPECT_EQ(0, scene.GetMesh().GetVertexCount());
}

TEST_F(DecalMeshTest, ScaleRadiusMultipliesClampsAndIgnoresNonPositiveFactors)
{
    struct Case
    {
        const char* name;
        float start;
        float factor;
        float expected;
        // Whether the scene must be stale after the factor was applied. An ignored factor must
        // leave it up to date, which spares a needless recomputation.
        bool stale;
    };
    // The floor is 0.01. A factor that runs into it still counts as a change, while zero, negative
    // and NaN factors do not. NaN fails every ordered comparison, so a test for "factor <= 0"
    // would let it through and one for "factor > 0" keeps it out.
    const Case cases[] = {
        {"grow", 0.3f, 1.1f, 0.33f, true},
        {"shrink", 0.3f, 0.9f, 0.3f * 0.9f, true},
        {"clamped to the floor", 0.015f, 0.5f, 0.01f, true},
        {"at the floor stays and is stale", 0.01f, 0.9f, 0.01f, true},
        {"zero ignored", 0.3f, 0.0f, 0.3f, false},
        {"negative ignored", 0.3f, -1.1f, 0.3f, false},
        {"NaN ignored", 0.3f, std::nanf(""), 0.3f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DecalMesh scene;
        if (c.start != 0.3f)
        {
            // Reaches the start radius by scaling the default: 0.015 / 0.3 is a factor of 0.05.
            // Rounding may leave the result slightly off, hence the tolerance in the check that
            // follows.
            scene.ScaleRadius(c.start / 0.3f);
            ASSERT_NEAR(c.start, scene.GetRadius(), 1e-7f);
        }
        const float before = scene.GetRadius();
        scene.ScaleRadius(c.factor);
        // From the default radius the table value must match exactly. From a scaled start the
        // expected value is worked out from the radius really held: 0.015 * 0.5 = 0.0075 is raised
        // to 0.01.
        EXPECT_EQ(c.start == 0.3f ? c.expected : std::max(0.01f, before * c.factor),
                  scene.GetRadius());
        // Ties the recomputed expectation of the scaled starts back to the table.
        EXPECT_NEAR(c.expected, scene.GetRadius(), 1e-7f);
        EXPECT_EQ(!c.stale, scene.IsUpToDate());
    }
}

TEST_F(DecalMeshTest, FailedLoadShowsExactMessageAndLeavesEmptyMeshWithFrameKept)
{
    DecalMesh scene;
    TriangleMesh fan;
    // The height and the later turn give the scene a frame unlike the default one, so a load that
    // reset the frame would be noticed.
    BuildFlatFan(fan, 0.5f);
    scene.SetMesh(fan);
    scene.RotateFrame(0.7f);
    const LocalFrame before = scene.GetFrame();

    // A path with a format directive and markup must come through verbatim.
    const std::string path = ::testing::TempDir() + "no such dir/100%s %n <b>x</b>.obj";
    scene.LoadMesh(path);

    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error!", boxes[0].caption);
    EXPECT_EQ("Error opening file " + path + ":\nCannot open file " + path + "\n", boxes[0].text);
    // A failed load does not keep the previous mesh: the five fan vertices are gone, yet UV set 0
    // exists on the empty mesh and the scene is stale.
    EXPECT_EQ(0, scene.GetMesh().GetVertexCount());
    EXPECT_EQ(0, scene.GetMesh().GetTriangleCount());
    EXPECT_TRUE(scene.GetMesh().HasUVSet(0));
    EXPECT_EQ(0.0f, scene.GetMaxEdgeLength());
    EXPECT_FALSE(scene.IsUpToDate());
    ExpectSameFrame(before, scene.GetFrame());

    // With nothing to reach, the update leaves UV set 0 empty and the frame in place.
    scene.UpdateParameterization();
    EXPECT_TRUE(scene.IsUpToDate());
    ExpectSameFrame(before, scene.GetFrame());
}

TEST_F(DecalMeshTest, FailedLoadMessageIsCutTo1023Characters)
{
    DecalMesh scene;
    // The path alone is longer than the limit, so the cut falls inside its first mention and the
    // box loses the second line and the closing newline.
    const std::string path = ::testing::TempDir() + "missing/" + std::string(1500, 'a') + ".obj";
    scene.LoadMesh(path);

    ASSERT_EQ(1u, boxes.size());
    const std::string full = "Error opening file " + path + ":\nCannot open file " + path + "\n";
    EXPECT_EQ(full.substr(0, 1023), boxes[0].text);
}

TEST_F(DecalMeshTest, LoadStripsDanglingTrianglesAndDropsFileTextureCoordinates)
{
    // A tetrahedron with a fin: the fin's tip has only one triangle, so it is stripped.
    const std::string path = WriteTempFile("tetra-with-fin.obj",
                                           "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 2 2 2\n"
                                           "vn 0 0 1\n"
                                           "vt 0.25 0.75\n"
                                           "f 1/1/1 3/1/1 2/1/1\nf 1/1/1 2/1/1 4/1/1\n"
                                           "f 1/1/1 4/1/1 3/1/1\nf 2/1/1 3/1/1 4/1/1\n"
                                           "f 2/1/1 3/1/1 5/1/1\n");
    DecalMesh scene;
    scene.LoadMesh(path);

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(4, scene.GetMesh().GetVertexCount());
    EXPECT_EQ(4, scene.GetMesh().GetTriangleCount());
    // The fin has edges of length 3, from (1,0,0) to (2,2,2). Getting sqrt(2), the longest edge of
    // the tetrahedron, shows that the length is measured after stripping.
    EXPECT_FLOAT_EQ(std::sqrt(2.0f), scene.GetMaxEdgeLength());
    ASSERT_TRUE(scene.GetMesh().HasUVSet(0));
    // Each corner in the file names a texture coordinate, but the set must be empty until the
    // scene computes its own values.
    EXPECT_EQ(0, CountUVs(scene.GetMesh()));
    EXPECT_FALSE(scene.IsUpToDate());

    scene.UpdateParameterization();
    EXPECT_GT(CountUVs(scene.GetMesh()), 0);
}

// A load that keeps no triangle of a file with faces says so on the error stream, with the
// faces read and what became of them; a load that keeps some says nothing.
TEST_F(DecalMeshTest, LoadThatKeepsNoTriangleSaysWhy)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* message;  // after "Kept no triangle of <path>: "; empty for none
    };
    // The three counts tell the causes apart. Without a "vn" line both faces are skipped while
    // reading; in the soup both are read, but each vertex has a single triangle, so both are
    // removed afterwards. With no faces at all the message is the short one.
    const Case cases[] = {
        {"faces name normals but the file has none",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//1 2//2 3//3\nf 3//1 2//1 1//1\n",
         "2 faces read, 2 skipped (a corner names a vertex, normal or texture coordinate not "
         "given before it, or two corners one vertex), 0 removed as dangling triangles\n"},
        // Two triangles, each on its own three vertices, as converters write a soup.
        {"a triangle soup",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 1 2 0\nvn 0 0 1\n"
         "f 1//1 2//1 3//1\nf 4//1 5//1 6//1\n",
         "2 faces read, 0 skipped (a corner names a vertex, normal or texture coordinate not "
         "given before it, or two corners one vertex), 2 removed as dangling triangles\n"},
        {"a closed tetrahedron keeps its triangles",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\n"
         "f 1//1 3//1 2//1\nf 1//1 2//1 4//1\nf 1//1 4//1 3//1\nf 2//1 3//1 4//1\n",
         ""},
        {"a file without faces", "v 0 0 0\nv 1 0 0\n", "no face was read\n"},
        {"an empty file", "", "no face was read\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so boxes of the case before must go first.
        boxes.clear();
        const std::string path = WriteTempFile("keeps-none.obj", c.text);
        DecalMesh scene;
        // The capture spans just the load, so nothing else can get into the compared text.
        testing::internal::CaptureStderr();
        scene.LoadMesh(path);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        // The same string is expected on the error stream and in the box. An empty message means
        // silence in both.
        const std::string expected =
            *c.message ? "Kept no triangle of " + path + ": " + c.message : "";
        EXPECT_EQ(stderrText, expected);
        if (expected.empty())
        {
            EXPECT_TRUE(boxes.empty());
        }
        else
        {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("Error!", boxes[0].caption);
            EXPECT_EQ(expected, boxes[0].text);
        }
    }
}

// A load that stops before the end of the file or keeps no triangle repeats in one "Error!" box
// the lines the error stream got about it, in their order; the scene then holds what was kept.
// The box comes before the scene takes the new mesh, as the box of a file that cannot be opened.
TEST_F(DecalMeshTest, LoadThatStopsEarlyOrKeepsNothingShowsTheErrorStreamLines)
{
    const std::string tetrahedron =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\n"
        "f 1//1 3//1 2//1\nf 1//1 2//1 4//1\nf 1//1 4//1 3//1\nf 2//1 3//1 4//1\n";
    // Expected when the stop is at a face line; the stop at a bad "v" line comes without it.
    const std::string hint = " (faces need normal indices: f v//vn or f v/vt/vn)";
    struct Case
    {
        const char* name;
        std::string text;
        // Kept apart from the box text because the stream can hold more: the "vp" case reports an
        // unknown command there which the box leaves out.
        std::string stderrText;  // "@" stands for the path
        std::string boxText;     // empty: no box
        int triangles;
    };
    const Case cases[] = {
        {"plain faces stop at the first and keep nothing", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         "Stopped reading @ at line 4: expected a number" + hint +
             "\nKept no triangle of @: no face was read\n",
         "Stopped reading @ at line 4: expected a number" + hint +
             "\nKept no triangle of @: no face was read\n",
         0},
        {"a bad line after faces keeps the faces before it",
         tetrahedron + "v 1 x 3\nf 1//1 2//1 3//1\n",
         "Stopped reading @ at line 10: expected a number\n",
         "Stopped reading @ at line 10: expected a number\n", 4},
        {"unknown commands are not repeated in the box", "vp 1 2 3\nv 0 0 0\n",
         "Got unknown OBJ command vp\nKept no triangle of @: no face was read\n",
         "Kept no triangle of @: no face was read\n", 0},
        {"a file read to its end that keeps triangles shows none", tetrahedron, "", "", 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTempFile("stops.obj", c.text);
        DecalMesh scene;
        TriangleMesh fan;
        // The scene starts with a mesh of five vertices, so the handler can tell whether the old
        // mesh or the loaded one is in place when the box appears.
        BuildFlatFan(fan);
        scene.SetMesh(fan);
        std::vector<int> verticesAtBox;
        // Replaces the fixture's handler and captures locals of this iteration by reference. The
        // next iteration installs its own before it loads, and TearDown drops the last one.
        SetMessageBoxHandler(
            [&](const std::string& caption, const std::string& text)
            {
                boxes.push_back({caption, text});
                verticesAtBox.push_back(scene.GetMesh().GetVertexCount());
            });
        boxes.clear();
        testing::internal::CaptureStderr();
        scene.LoadMesh(path);
        const std::string stderrText = testing::internal::GetCapturedStderr();

        EXPECT_EQ(WithPath(c.stderrText, path), stderrText);
        if (c.boxText.empty())
        {
            EXPECT_TRUE(boxes.empty());
        }
        else
        {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ("Error!", boxes[0].caption);
            EXPECT_EQ(WithPath(c.boxText, path), boxes[0].text);
            // Five is the vertex count of the fan; the tetrahedron has four. The scene must still
            // hold the fan while the box is shown.
            EXPECT_EQ(5, verticesAtBox[0]) << "the box came after the scene took the mesh";
        }
        // Stopping early is not a failure to load: the four faces read before the bad line stay in
        // the scene.
        EXPECT_EQ(c.triangles, scene.GetMesh().GetTriangleCount());
    }
}

TEST_F(DecalMeshTest, StopMessageInTheBoxIsCutTo1023Characters)
{
    // "./" steps make a path of over a thousand characters to a file that exists.
    std::string dots;
    // Adds 1200 characters without naming another folder. One long file name would not do, since
    // file systems limit the length of a single name and the file has to exist here.
    for (int i = 0; i < 600; ++i)
    {
        dots += "./";
    }
    const std::string path = WriteTempFile(dots + "plain-faces.obj", "v 0 0 0\nf 1 2 3\n");
    DecalMesh scene;
    testing::internal::CaptureStderr();
    scene.LoadMesh(path);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    // Guards the test itself: with a shorter message the comparison of the cut text would prove
    // nothing about the limit.
    ASSERT_GT(stderrText.size(), 1023u);
    EXPECT_EQ(0u, stderrText.find("Stopped reading " + path + " at line 2: "));
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(stderrText.substr(0, 1023), boxes[0].text);
}

TEST_F(DecalMeshTest, FolderFailsToLoadWithTheReasonInTheBox)
{
    const std::string path = ::testing::TempDir() + "a-folder.obj";
    // The result is not checked, because a folder left by an earlier run serves as well.
    mkdir(path.c_str(), 0700);
    DecalMesh scene;
    testing::internal::CaptureStderr();
    scene.LoadMesh(path);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    // On POSIX systems a folder can be opened for reading and fails at the first read, so the
    // expected reason is EISDIR. strerror supplies the wording of the system the test runs on.
    const std::string reason = "Cannot open file " + path + ": " + strerror(EISDIR);
    EXPECT_EQ(reason + "\n", stderrText);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Error!", boxes[0].caption);
    // The box puts a heading with the path before the reason, while the error stream gets the
    // reason line alone.
    EXPECT_EQ("Error opening file " + path + ":\n" + reason + "\n", boxes[0].text);
    EXPECT_EQ(0, scene.GetMesh().GetVertexCount());
}

TEST_F(DecalMeshTest, ExportWritesTheMeshWithoutABox)
{
    DecalMesh scene;
    TriangleMesh fan;
    BuildFlatFan(fan);
    scene.SetMesh(fan);
    scene.UpdateParameterization();
    const std::string path = ::testing::TempDir() + "export-ok.obj";
    // Asserted, since reading the file back makes sense only after a successful write.
    ASSERT_TRUE(scene.ExportMesh(path));
    EXPECT_TRUE(boxes.empty());
    TriangleMesh back;
    std::string error;
    // Read with TriangleMesh directly, so the counts describe the file and not anything the scene
    // does on loading.
    ASSERT_TRUE(back.ReadOBJ(path, error));
    EXPECT_EQ(5, back.GetVertexCount());
    EXPECT_EQ(4, back.GetTriangleCount());
}

// A failed export shows the writer's reason in the "Error!" box, verbatim and cut as the load
// message is, and leaves the scene as it was.
TEST_F(DecalMeshTest, FailedExportShowsTheReasonInTheErrorBox)
{
    DecalMesh scene;
    TriangleMesh fan;
    BuildFlatFan(fan);
    scene.SetMesh(fan);
    scene.UpdateParameterization();
    const LocalFrame before = scene.GetFrame();

    struct Case
    {
        const char* name;
        std::string path;
        std::string reason;
    };
    const std::string missing = ::testing::TempDir() + "no such dir/100%s %n <b>x</b>.obj";
    // The lookup ends at the absent folder "missing" before it gets to the overlong name, so the
    // expected error is ENOENT.
    const std::string longPath = ::testing::TempDir() + "missing/" + std::string(1500, 'a');
    // /dev/full can be opened but refuses the data with ENOSPC, so that case covers failure while
    // writing; the other two fail on opening. The "%s" and "%n" in the path must arrive
    // unformatted.
    const Case cases[] = {
        {"a full disk", "/dev/full",
         "Cannot write file /dev/full: " + std::string(strerror(ENOSPC))},
        {"a missing folder", missing,
         "Cannot open file " + missing + " for writing: " + strerror(ENOENT)},
        {"a path too long for the box", longPath,
         "Cannot open file " + longPath + " for writing: " + strerror(ENOENT)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Keeps the writer's messages out of the test output; their text is not compared here.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(scene.ExportMesh(c.path));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Error!", boxes[0].caption);
        const std::string full = "Error saving file " + c.path + ":\n" + c.reason + "\n";
        // For a text shorter than 1023 characters substr returns all of it, so the same line
        // serves the short and the cut messages.
        EXPECT_EQ(full.substr(0, 1023), boxes[0].text);
    }
    EXPECT_EQ(5, scene.GetMesh().GetVertexCount());
    EXPECT_TRUE(scene.IsUpToDate());
    ExpectSameFrame(before, scene.GetFrame());
}

TEST_F(DecalMeshTest, SetMeshCopiesPreparesUVSetAndSnapsCentreOntoSurface)
{
    // Centre normal tilted towards +x; from the origin the nearest surface point is the centre.
    const Wm4::Vector3f tilted(1.0f, 0.0f, 1.0f);
    const Wm4::Vector3f up = Wm4::Vector3f::UNIT_Z;
    const Wm4::Vector3f outer[4] = {up, up, up, up};
    TriangleMesh source;
    // At height 1 the fan's centre lies straight above the default frame origin, so the snap has a
    // visible distance to cover.
    BuildFan(source, tilted, outer, 1.0f);
    source.AppendUVSet();
    source.InitializeUVSet(0);
    // A value in the source that must not survive in the scene, whose set has to be empty until
    // the first update.
    source.SetVertexUV(0, 0, Wm4::Vector2f(0.5f, 0.5f));

    DecalMesh scene;
    scene.SetMesh(source);

    EXPECT_EQ(5, scene.GetMesh().GetVertexCount());
    EXPECT_EQ(4, scene.GetMesh().GetTriangleCount());
    ASSERT_TRUE(scene.GetMesh().HasUVSet(0));
    EXPECT_EQ(0, CountUVs(scene.GetMesh()));
    EXPECT_FLOAT_EQ(std::sqrt(2.0f), scene.GetMaxEdgeLength());
    EXPECT_FALSE(scene.IsUpToDate());
    ExpectNear(Wm4::Vector3f(0.0f, 0.0f, 1.0f), scene.GetFrame().origin, 1e-6f);
    // At the centre the other corners have no weight, so the normal is the tilted one alone, at 45
    // degrees between x and z. The upright outer normals would pull a wrong blend towards z.
    ExpectNear(Unit(tilted), scene.GetFrame().axis[2], 1e-5f);
    // The minimal turn about y keeps axis 1.
    ExpectNear(Wm4::Vector3f::UNIT_Y, scene.GetFrame().axis[1], 1e-5f);
}

TEST_F(DecalMeshTest, SnapWithoutTreeLeavesFrameButMakesStale)
{
    // One triangle: too few for a tree, so there is no nearest point.
    TriangleMesh single;
    // The triangle lies at z = 1, away from the frame origin, so a snap that did happen would show
    // in the origin.
    const int a = single.AppendVertex(Wm4::Vector3f(0, 0, 1), nullptr);
    const int b = single.AppendVertex(Wm4::Vector3f(1, 0, 1), nullptr);
    const int c = single.AppendVertex(Wm4::Vector3f(0, 1, 1), nullptr);
    single.AppendTriangle(a, b, c);

    DecalMesh scene;
    scene.SetMesh(single);
    ExpectSameFrame(LocalFrame(), scene.GetFrame());
    EXPECT_FALSE(scene.IsUpToDate());
    // The longest edge is measured even when no tree can be built.
    EXPECT_FLOAT_EQ(std::sqrt(2.0f), scene.GetMaxEdgeLength());
}

TEST_F(DecalMeshTest, UpdateComputesOnlyWhenStale)
{
    DecalMesh scene;
    TriangleMesh fan;
    BuildFlatFan(fan);
    scene.SetMesh(fan);
    scene.UpdateParameterization();
    ASSERT_TRUE(scene.IsUpToDate());
    const int reached = CountUVs(scene.GetMesh());
    // All five vertices are reached although the spokes, at length 1, are longer than the default
    // radius of 0.3.
    EXPECT_EQ(5, reached);

    // A marker value that a recomputation would clear away.
    TriangleMesh& mesh = const_cast<TriangleMesh&>(scene.GetMesh());
    const Wm4::Vector2f marker(42.0f, -42.0f);
    mesh.SetVertexUV(0, 0, marker);

    scene.UpdateParameterization();
    Wm4::Vector2f uv;
    ASSERT_TRUE(mesh.GetVertexUV(0, 0, uv));
    EXPECT_EQ(marker.x, uv.x);
    EXPECT_EQ(marker.y, uv.y);

    // Two changes before one update: the flag just stays set, and a single recomputation covers
    // both.
    scene.RotateFrame(0.1f);
    scene.RotateFrame(0.1f);
    EXPECT_FALSE(scene.IsUpToDate());
    scene.UpdateParameterization();
    ASSERT_TRUE(mesh.GetVertexUV(0, 0, uv));
    EXPECT_NE(marker.x, uv.x);
    // The marker is gone and the same number of vertices is reached, because a turn about the
    // normal changes the directions but not the distances.
    EXPECT_EQ(reached, CountUVs(scene.GetMesh()));
}

TEST_F(DecalMeshTest, MoveCenterWithEqualNormalMovesOnlyTheOrigin)
{
    DecalMesh scene;
    TriangleMesh fan;
    BuildFlatFan(fan);
    scene.SetMesh(fan);
    // Gives the tangent axes a direction that cannot be derived from the normal, so axes rebuilt
    // from the normal alone would fail the comparison.
    scene.RotateFrame(0.4f);
    scene.UpdateParameterization();
    const LocalFrame before = scene.GetFrame();

    LocalFrame hit(Wm4::Vector3f(1.0f, 2.0f, 3.0f));
    // The hit's tangent axes must not matter.
    hit.SetAxes(Wm4::Vector3f::UNIT_Y, Wm4::Vector3f::UNIT_X, before.axis[2]);
    scene.MoveCenter(hit);

    EXPECT_EQ(hit.origin, scene.GetFrame().origin);
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear(before.axis[i], scene.GetFrame().axis[i], 1e-6f);
    }
    EXPECT_FALSE(scene.IsUpToDate());
}

TEST_F(DecalMeshTest, MoveCenterTurnsAxesMinimallyOntoTheHitNormal)
{
    DecalMesh scene;
    LocalFrame hit(Wm4::Vector3f(0.0f, 0.0f, 1.0f));
    // The hit's first two axes are z and x. Had they been copied, axis 0 would come out as z
    // instead of staying x.
    hit.SetAxes(Wm4::Vector3f::UNIT_Z, Wm4::Vector3f::UNIT_X, Wm4::Vector3f::UNIT_Y);
    scene.MoveCenter(hit);

    // A quarter turn about x takes z onto y; x stays, y goes to -z.
    ExpectNear(Wm4::Vector3f::UNIT_X, scene.GetFrame().axis[0], 1e-6f);
    ExpectNear(Wm4::Vector3f(0.0f, 0.0f, -1.0f), scene.GetFrame().axis[1], 1e-6f);
    ExpectNear(Wm4::Vector3f::UNIT_Y, scene.GetFrame().axis[2], 1e-6f);
}

TEST_F(DecalMeshTest, RotateFrameTurnsRightHandedAboutTheNormal)
{
    DecalMesh scene;
    // Starting from the identity axes, a quarter turn takes x to y and y to -x: positive angles
    // run counter-clockwise seen against the normal.
    scene.RotateFrame(Wm4::Math<float>::PI / 2.0f);
    ExpectNear(Wm4::Vector3f::UNIT_Y, scene.GetFrame().axis[0], 1e-6f);
    ExpectNear(-Wm4::Vector3f::UNIT_X, scene.GetFrame().axis[1], 1e-6f);
    ExpectNear(Wm4::Vector3f::UNIT_Z, scene.GetFrame().axis[2], 1e-6f);
    EXPECT_FALSE(scene.IsUpToDate());
}

TEST_F(DecalMeshTest, RotateFrameByFullTurnRestoresTheAxes)
{
    DecalMesh scene;
    // A slanted normal makes the turn run about an axis that is no world axis, so all components
    // take part in the rounding that the tolerance allows.
    LocalFrame hit(Wm4::Vector3f::ZERO, Wm4::Vector3f(0.3f, -0.5f, 0.8f));
    scene.MoveCenter(hit);
    const LocalFrame before = scene.GetFrame();
    scene.RotateFrame(2.0f * Wm4::Math<float>::PI);
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear(before.axis[i], scene.GetFrame().axis[i], 1e-5f);
    }
}

TEST_F(DecalMeshTest, PickThroughCornerGivesThatVertexNormalNormalised)
{
    const Wm4::Vector3f centreNormal(1.0f, 0.0f, 1.0f);
    // The outer normals differ in direction and length. At the corner O their weight is zero, so
    // any share of them in the result would show.
    const Wm4::Vector3f outer[4] = {{0, 0, 3}, {0, 2, 1}, {-1, 0, 1}, {0, -5, 1}};
    DecalMesh scene;
    TriangleMesh fan;
    BuildFan(fan, centreNormal, outer);
    scene.SetMesh(fan);
    scene.UpdateParameterization();

    Wm4::Vector3f point;
    Wm4::Vector3f normal;
    ASSERT_TRUE(scene.PickSurface(RayThrough(Wm4::Vector3f::ZERO), point, normal));
    ExpectNear(Wm4::Vector3f::ZERO, point, 1e-6f);
    ExpectNear(Unit(centreNormal), normal, 1e-5f);

    // Picks change nothing in the scene.
    EXPECT_TRUE(scene.IsUpToDate());
}

TEST_F(DecalMeshTest, PickMissLeavesOutputsAndFrameUntouched)
{
    DecalMesh scene;
    TriangleMesh fan;
    BuildFlatFan(fan);
    scene.SetMesh(fan);
    // Values that no pick on this fan could return, so an output written on a miss is noticed.
    const Wm4::Vector3f sentinel(7.0f, 8.0f, 9.0f);
    Wm4::Vector3f point = sentinel;
    Wm4::Vector3f normal = sentinel;
    // The target lies in the plane of the fan but far outside its unit extent.
    const Wm4::Ray3f away = RayThrough(Wm4::Vector3f(5.0f, 5.0f, 0.0f));
    EXPECT_FALSE(scene.PickSurface(away, point, normal));
    EXPECT_EQ(sentinel, point);
    EXPECT_EQ(sentinel, normal);

    LocalFrame frame(sentinel);
    EXPECT_FALSE(scene.PickFrame(away, frame));
    ExpectSameFrame(LocalFrame(sentinel), frame);
}

TEST_F(DecalMeshTest, PickFrameMovesTheGivenFrameOnly)
{
    const Wm4::Vector3f outer[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    DecalMesh scene;
    TriangleMesh fan;
    BuildFan(fan, Wm4::Vector3f(0.0f, 1.0f, 1.0f), outer);
    scene.SetMesh(fan);
    const LocalFrame sceneBefore = scene.GetFrame();

    LocalFrame frame;
    ASSERT_TRUE(scene.PickFrame(RayThrough(Wm4::Vector3f::ZERO), frame));
    ExpectNear(Wm4::Vector3f::ZERO, frame.origin, 1e-6f);
    ExpectNear(Unit(Wm4::Vector3f(0.0f, 1.0f, 1.0f)), frame.axis[2], 1e-5f);
    // The normal (0, 1, 1) is reached from z by a turn about x, so axis 0 must stay where it was.
    ExpectNear(Wm4::Vector3f::UNIT_X, frame.axis[0], 1e-5f);
    // The scene's frame was already snapped when the mesh was set; the pick changes the frame
    // passed in and leaves that one alone.
    ExpectSameFrame(sceneBefore, scene.GetFrame());
}

TEST_F(DecalMeshTest, CancellingCornerNormalsGiveZeroNormalAndKeepFrameAxes)
{
    // O and P0 have opposite normals; the midpoint of their edge blends them to nothing.
    const Wm4::Vector3f outer[4] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}};
    DecalMesh scene;
    TriangleMesh fan;
    BuildFan(fan, Wm4::Vector3f::UNIT_Z, outer);
    scene.SetMesh(fan);

    const Wm4::Ray3f ray = RayThrough(Wm4::Vector3f(0.5f, 0.0f, 0.0f));
    Wm4::Vector3f point;
    // Starts non-zero, so the zero found afterwards must have been written by the pick.
    Wm4::Vector3f normal(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(scene.PickSurface(ray, point, normal));
    // The comparison is exact: a tiny remainder from rounding must not be scaled up to a unit
    // normal of arbitrary direction.
    EXPECT_EQ(Wm4::Vector3f::ZERO, normal);

    LocalFrame frame;
    // Axes other than the default ones show that a zero normal keeps the given axes and does not
    // reset them. The origin still moves, as the ray did hit.
    frame.SetAxes(Wm4::Vector3f::UNIT_Y, Wm4::Vector3f::UNIT_Z, Wm4::Vector3f::UNIT_X);
    ASSERT_TRUE(scene.PickFrame(ray, frame));
    ExpectNear(Wm4::Vector3f(0.5f, 0.0f, 0.0f), frame.origin, 1e-6f);
    EXPECT_EQ(Wm4::Vector3f::UNIT_Y, frame.axis[0]);
    EXPECT_EQ(Wm4::Vector3f::UNIT_Z, frame.axis[1]);
    EXPECT_EQ(Wm4::Vector3f::UNIT_X, frame.axis[2]);
}

TEST_F(DecalMeshTest, SecondMeshGetsTheUVSetOfAFreshScene)
{
    // The first mesh has more vertices and shorter edges than the second, and every one of its
    // vertices gets coordinates; the second reaches only its first few. Anything the scene kept
    // from the first mesh (values, records, the edge length, the tree) shows as a difference
    // from a scene that never saw it. Both meshes hold the origin with the normal +z, so both
    // scenes keep the centre at the origin with the identity axes.
    TriangleMesh first;
    fixtures::MakeFan(first, 24);
    TriangleMesh second;
    fixtures::MakeStrip(second, 20);
    ASSERT_GT(first.GetVertexCount(), second.GetVertexCount());

    DecalMesh reused;
    reused.SetMesh(first);
    // The update has to run before the second mesh is set, or there would be no values and records
    // to carry over.
    reused.UpdateParameterization();
    ASSERT_EQ(CountUVs(reused.GetMesh()), first.GetVertexCount());
    reused.SetMesh(second);
    reused.UpdateParameterization();

    DecalMesh fresh;
    fresh.SetMesh(second);
    fresh.UpdateParameterization();

    ExpectSameFrame(fresh.GetFrame(), reused.GetFrame());
    EXPECT_EQ(fresh.GetMaxEdgeLength(), reused.GetMaxEdgeLength());
    const TriangleMesh& expected = fresh.GetMesh();
    const TriangleMesh& actual = reused.GetMesh();
    ASSERT_EQ(expected.GetVertexCount(), actual.GetVertexCount());
    const int reached = CountUVs(expected);
    // Keeps the comparison meaningful: some vertices must have coordinates and more than half must
    // have none, since left-over values would show up on the unreached ones.
    EXPECT_GT(reached, 2);
    EXPECT_LT(reached, expected.GetVertexCount() / 2);
    // Goes up to the larger ID range of the first mesh, so that anything remaining beyond the end
    // of the second one is seen too. The live check guards the IDs the second mesh does not have.
    for (int v = 0; v < first.GetMaxVertexID(); ++v)
    {
        SCOPED_TRACE(v);
        // Both start from the same value, so a vertex without coordinates in either mesh compares
        // as equal.
        Wm4::Vector2f want(-9, -9);
        Wm4::Vector2f got(-9, -9);
        const bool hasWant = expected.IsLiveVertex(v) && expected.GetVertexUV(v, 0, want);
        const bool hasGot = actual.IsLiveVertex(v) && actual.GetVertexUV(v, 0, got);
        EXPECT_EQ(hasWant, hasGot);
        EXPECT_EQ(want, got);
    }

    // Picks and nearest points go through a tree of the second mesh.
    Wm4::Vector3f point;
    Wm4::Vector3f normal;
    // The first point lies on the strip and the second beside it, so both answers must come from
    // the second mesh.
    EXPECT_TRUE(reused.PickSurface(RayThrough(Wm4::Vector3f(9.5f, 0.5f, 0.0f)), point, normal));
    EXPECT_FALSE(reused.PickSurface(RayThrough(Wm4::Vector3f(-0.5f, 0.5f, 0.0f)), point, normal));
}

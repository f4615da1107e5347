#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/GeometryHelpers.h"
#include "mesh/TriangleMesh.h"
#include "support/ChildProcess.h"
#include "support/MeshInvariants.h"
#include "support/TestFiles.h"

namespace
{

using testfiles::CerrCapture;
using testfiles::ReadText;
using testfiles::WriteText;

std::string MakeTempDir()
{
    return testfiles::MakeTempDir("objtest");
}

// One expected or found texture coordinate. It keeps the vertex id, because vertices without a
// value are left out of the lists and a position in the list does not tell the vertex.
struct Uv
{
    int vertex;
    float u;
    float v;
};

// Lists the positions in iteration order, so comparing two lists also checks the numbering. The
// null pointer tells GetVertex that the normal is not wanted.
std::vector<Wm4::Vector3f> Positions(const TriangleMesh& mesh)
{
    std::vector<Wm4::Vector3f> result;
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        Wm4::Vector3f position;
        mesh.GetVertex(*it, position, nullptr);
        result.push_back(position);
    }
    return result;
}

std::vector<Wm4::Vector3f> Normals(const TriangleMesh& mesh)
{
    std::vector<Wm4::Vector3f> result;
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        Wm4::Vector3f position;
        Wm4::Vector3f normal;
        mesh.GetVertex(*it, position, &normal);
        result.push_back(normal);
    }
    return result;
}

// Keeps each triangle's corners in stored order. A comparison therefore fails on a changed winding
// or a different first corner, not only on a different set of vertices.
std::vector<std::vector<int>> Triangles(const TriangleMesh& mesh)
{
    std::vector<std::vector<int>> result;
    for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end; ++it)
    {
        int corners[3];
        mesh.GetTriangle(*it, corners);
        result.push_back({corners[0], corners[1], corners[2]});
    }
    return result;
}

/// The vertices that have a value in UV set 0, or none when the set does not exist.
std::vector<Uv> Uvs(const TriangleMesh& mesh)
{
    std::vector<Uv> result;
    if (!mesh.HasUVSet(0))
    {
        return result;
    }
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        Wm4::Vector2f uv;
        // GetVertexUV returns false for a vertex without a value, and that vertex gets no entry. A
        // set that exists but holds no values gives an empty list, the same as no set, so tests
        // that care about the difference also ask HasUVSet.
        if (mesh.GetVertexUV(*it, 0, uv))
        {
            result.push_back({*it, uv.X(), uv.Y()});
        }
    }
    return result;
}

// The normal a vertex has until a face gives it another one; tables expect it for vertices that no
// accepted face names.
const Wm4::Vector3f Z(0, 0, 1);

// A text and everything the mesh must hold after reading it. The rows are filled by position in
// braces, so a new or moved field means changing every row.
struct ReadCase
{
    const char* name;
    std::string text;
    std::vector<Wm4::Vector3f> positions;
    // Expected unit normals, one per vertex. When several faces name a vertex, the last accepted
    // face decides: with "f 1//1 2//1 3//1" followed by "f 2//3 4//3 3//2", vertex 1 ends with
    // normal 3 and vertex 2 with normal 2, while vertex 0 keeps normal 1.
    std::vector<Wm4::Vector3f> normals;
    std::vector<std::vector<int>> triangles;
    // Kept apart from the values because one vt line is enough to create set 0. The row whose face
    // stops the reading after a vt line expects true here with no values at all.
    bool hasUVSet;
    std::vector<Uv> uvs;
    /// Expected standard error text; "@" stands for the file's path.
    std::string stderrText;
};

std::string WithPath(std::string text, const std::string& path)
{
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
    {
        text.replace(at, 1, path);
        // Continues behind the inserted path. Searching from the same place would find an '@'
        // inside the path itself and replace it again without end.
        at += path.size();
    }
    return text;
}

const std::string THREE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 2\nvn 0 3 0\nvn 4 0 0\n";
const std::vector<Wm4::Vector3f> THREE_POSITIONS = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<Wm4::Vector3f> THREE_FACE_NORMALS = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
const std::vector<Wm4::Vector3f> ALL_Z = {Z, Z, Z};
const std::string NEED_NORMALS = " (faces need normal indices: f v//vn or f v/vt/vn)";

std::vector<ReadCase> ReadCases()
{
    const std::string longRest1022 = " " + std::string(1021, 'x');
    const std::string longRest1023 = " " + std::string(1022, 'x');
    return {
        {"empty file", "", {}, {}, {}, false, {}, ""},
        {"only comments", "# one\n# two\ng group\n", {}, {}, {}, false, {}, ""},
        {"vertices without faces keep UNIT_Z",
         "v 1 2 3\nv -4.5 5e-1 .25\n",
         {{1, 2, 3}, {-4.5f, 0.5f, 0.25f}},
         {Z, Z},
         {},
         false,
         {},
         ""},
        {"face without texture takes the normals in corner order",
         THREE + "f 1//1 2//2 3//3\n",
         THREE_POSITIONS,
         THREE_FACE_NORMALS,
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"separators are any character, with whitespace and line ends around",
         THREE + "f 1 x\n y 1 2ab2 3\n\t//3\n",
         THREE_POSITIONS,
         THREE_FACE_NORMALS,
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"after a vt line the two-separator form stops the reading",
         THREE + "vt 0 0\nf 1//1 2//2 3//3\nv 9 9 9\n",
         THREE_POSITIONS,
         ALL_Z,
         {},
         true,
         {},
         "Stopped reading @ at line 8: expected a number\n"},
        {"a face without separators stops the reading",
         THREE + "f 1 2 3\n",
         THREE_POSITIONS,
         ALL_Z,
         {},
         false,
         {},
         "Stopped reading @ at line 7: expected a number" + NEED_NORMALS + "\n"},
        {"a quad keeps its first three corners and the next line is read",
         THREE + "v 1 1 0\nf 1//1 2//2 3//3 4//1\nv 5 5 5\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}},
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, Z, Z},
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"out of range, zero, minus and equal indices skip their face only",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n"
         "f 1//1 2//1 3//2\nvn 0 1 0\n"
         "f 0//1 2//1 3//1\n"
         "f 1//1 2//1 4//1\n"
         "f -1//1 2//1 3//1\n"
         "f 1//1 2//-1 3//1\n"
         "f 1//1 2//1 4294967295//1\n"
         "f -4294967295//1 2//1 3//1\n"
         "f 1//1 1//1 3//1\n"
         "f 1//2 2//2 3//2\n",
         THREE_POSITIONS,
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"an index above 32 bits stops the reading",
         THREE + "f 1//1 2//2 4294967296//3\nf 1//1 2//2 3//3\n",
         THREE_POSITIONS,
         ALL_Z,
         {},
         false,
         {},
         "Stopped reading @ at line 7: expected a number\n"},
        {"a face before any vertex is skipped",
         "vn 0 0 1\nf 1//1 2//1 3//1\nv 0 0 0\n",
         {{0, 0, 0}},
         {Z},
         {},
         false,
         {},
         ""},
        {"the later face gives the normal",
         THREE + "v 1 1 0\nf 1//1 2//1 3//1\nf 2//3 4//3 3//2\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
         {{0, 1, 2}, {1, 3, 2}},
         false,
         {},
         ""},
        {"extra numbers on v and vt lines are skipped with the rest of the line",
         "v 1 2 3 0.5 more\nvt 0.25 0.75 1\nv 4 5 6\nvn 0 0 1\nv 7 8 9\n"
         "f 1/1/1 2/1/1 3/1/1\n",
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
         ALL_Z,
         {{0, 1, 2}},
         true,
         {{0, 0.25f, 0.75f}, {1, 0.25f, 0.75f}, {2, 0.25f, 0.75f}},
         ""},
        {"faces with texture set the uvs; a vertex no face names has none",
         THREE + "v 1 1 1\nvt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\nf 1/3/1 2/2/2 3/1/3\n"
                 "f 1/1/1 2/4/2 3/1/3\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, Z},
         {{0, 1, 2}},
         true,
         {{0, 0.5f, 0.6f}, {1, 0.3f, 0.4f}, {2, 0.1f, 0.2f}},
         ""},
        {"an unknown v command is reported and its third number skipped as a word",
         "vp 0.1 0.2 0.3\nv 1 2 3\nvx 1 2\n",
         {{1, 2, 3}},
         {Z},
         {},
         false,
         {},
         "Got unknown OBJ command vp\nGot unknown OBJ command vx\n"},
        {"a zero-length normal becomes the zero vector",
         THREE + "vn 0 0 0\nf 1//4 2//1 3//1\n",
         THREE_POSITIONS,
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"a skipped line of 1022 characters is fine",
         "#" + longRest1022 + "\nv 1 2 3\n",
         {{1, 2, 3}},
         {Z},
         {},
         false,
         {},
         ""},
        {"a skipped line of 1023 characters stops the reading",
         "v 1 2 3\n#" + longRest1023 + "\nv 4 5 6\n",
         {{1, 2, 3}},
         {Z},
         {},
         false,
         {},
         "Stopped reading @ at line 2: line longer than 1022 characters\n"},
        {"carriage returns are whitespace",
         "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvn 0 0 1\r\n# c\r\nf 1//1 2//1 3//1\r\n",
         THREE_POSITIONS,
         ALL_Z,
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"no final line end",
         THREE + "f 1//1 2//2 3//3",
         THREE_POSITIONS,
         THREE_FACE_NORMALS,
         {{0, 1, 2}},
         false,
         {},
         ""},
        {"nan is not a number",
         "v 1 2 3\nv nan 0 0\nv 4 5 6\n",
         {{1, 2, 3}},
         {Z},
         {},
         false,
         {},
         "Stopped reading @ at line 2: expected a number\n"},
        {"exponents, signs and bare points read as the stream reads them",
         "v 1e2 -2.5E-1 +3.\nv .5 0x1p3 7\n",
         {{100, -0.25f, 3}},
         {Z},
         {},
         false,
         {},
         "Stopped reading @ at line 2: expected a number\n"},
        {"a v line without its third number adds nothing",
         "v 1 2 3\nv 4 5",
         {{1, 2, 3}},
         {Z},
         {},
         false,
         {},
         "Stopped reading @ at line 2: expected a number\n"},
        {"a face cut short by the end of the file",
         THREE + "f 1//1 2//2 3",
         THREE_POSITIONS,
         ALL_Z,
         {},
         false,
         {},
         "Stopped reading @ at line 7: expected a separator\n"},
        // Each separator of a plain corner is a digit or the next line's word, so a stop inside
        // such a face says what the faces lack; one inside a slashed face does not.
        {"multi-digit plain corners take digits for separators and stop at the next line",
         THREE + "v 1 1 0\nf 12 34 56\nf 1 2 4\n",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         {Z, Z, Z, Z},
         {},
         false,
         {},
         "Stopped reading @ at line 8: expected a number" + NEED_NORMALS + "\n"},
        {"plain corners cut short by the end of the file",
         THREE + "f 1 2",
         THREE_POSITIONS,
         ALL_Z,
         {},
         false,
         {},
         "Stopped reading @ at line 7: expected a separator" + NEED_NORMALS + "\n"},
        {"vertex and texture corners after a vt line",
         THREE + "vt 0 0\nf 1/1 2/1 3/1\n",
         THREE_POSITIONS,
         ALL_Z,
         {},
         true,
         {},
         "Stopped reading @ at line 8: expected a number" + NEED_NORMALS + "\n"},
        {"vertex and texture corners without a vt line",
         THREE + "f 1/1 2/1 3/1\n",
         THREE_POSITIONS,
         ALL_Z,
         {},
         false,
         {},
         "Stopped reading @ at line 7: expected a number" + NEED_NORMALS + "\n"},
        {"a slashed face with a bad number keeps the plain message",
         THREE + "f 1//1 2//2 3//3\nf 1//1 2//x 3//3\nv 9 9 9\n",
         THREE_POSITIONS,
         THREE_FACE_NORMALS,
         {{0, 1, 2}},
         false,
         {},
         "Stopped reading @ at line 8: expected a number\n"},
    };
}

TEST(ObjReadTest, ReadsTheTableOfTexts)
{
    const std::string dir = MakeTempDir();
    int index = 0;
    for (const ReadCase& c : ReadCases())
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/case" + std::to_string(index++) + ".obj";
        WriteText(path, c.text);
        TriangleMesh mesh;
        std::string error = "untouched";
        bool result = false;
        std::string stderrText;
        std::string stopMessage = "untouched";
        {
            CerrCapture capture;
            result = mesh.ReadOBJ(path, error, nullptr, &stopMessage);
            stderrText = capture.Text();
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(stderrText, WithPath(c.stderrText, path));
        // The stop line alone, without the unknown-command lines before it.
        const std::size_t stop = stderrText.find("Stopped reading ");
        EXPECT_EQ(stopMessage, stop == std::string::npos ? "" : stderrText.substr(stop));
        EXPECT_EQ(Positions(mesh), c.positions);
        EXPECT_EQ(Normals(mesh), c.normals);
        EXPECT_EQ(Triangles(mesh), c.triangles);
        EXPECT_EQ(mesh.HasUVSet(0), c.hasUVSet);
        const std::vector<Uv> uvs = Uvs(mesh);
        ASSERT_EQ(uvs.size(), c.uvs.size());
        for (std::size_t i = 0; i < uvs.size(); ++i)
        {
            EXPECT_EQ(uvs[i].vertex, c.uvs[i].vertex);
            EXPECT_EQ(uvs[i].u, c.uvs[i].u);
            EXPECT_EQ(uvs[i].v, c.uvs[i].v);
        }
        EXPECT_TRUE(CheckMeshInvariants(mesh));
    }
}

// The mesh starts with one vertex, so the final count of 0 shows that a failed open discards the
// old contents instead of leaving them in place.
TEST(ObjReadTest, MissingFileEmptiesTheMeshAndFails)
{
    const std::string path = MakeTempDir() + "/missing.obj";
    TriangleMesh mesh;
    mesh.AppendVertex(Wm4::Vector3f(1, 2, 3), nullptr);
    std::string error;
    std::string stderrText;
    {
        CerrCapture capture;
        EXPECT_FALSE(mesh.ReadOBJ(path, error));
        stderrText = capture.Text();
    }
    EXPECT_EQ(error, "Cannot open file " + path);
    EXPECT_EQ(stderrText, "Cannot open file " + path + "\n");
    EXPECT_EQ(mesh.GetVertexCount(), 0);
}

// A folder opens for reading on this system and fails only at its first read; it is refused at
// the open with the reason, as a missing file is refused.
TEST(ObjReadTest, FolderFailsToOpenWithTheReason)
{
    const std::string path = MakeTempDir();
    TriangleMesh mesh;
    mesh.AppendVertex(Wm4::Vector3f(1, 2, 3), nullptr);
    std::string error;
    std::string stopMessage = "untouched";
    std::string stderrText;
    {
        CerrCapture capture;
        EXPECT_FALSE(mesh.ReadOBJ(path, error, nullptr, &stopMessage));
        stderrText = capture.Text();
    }
    EXPECT_EQ(error, "Cannot open file " + path + ": " + std::strerror(EISDIR));
    EXPECT_EQ(stderrText, error + "\n");
    EXPECT_EQ(stopMessage, "");
    EXPECT_EQ(mesh.GetVertexCount(), 0);
}

// A failed read is not the end of the file: the reading stops there and says why. Reading the
// process's own memory from address 0 fails with an I/O error after a successful open.
TEST(ObjReadTest, FailedReadStopsTheReadingWithTheReason)
{
    const std::string path = "/proc/self/mem";
    std::FILE* probe = std::fopen(path.c_str(), "r");
    if (probe == nullptr)
    {
        GTEST_SKIP() << "no readable " << path << " here";
    }
    std::fclose(probe);
    TriangleMesh mesh;
    std::string error = "untouched";
    std::string stopMessage;
    std::string stderrText;
    {
        CerrCapture capture;
        EXPECT_TRUE(mesh.ReadOBJ(path, error, nullptr, &stopMessage));
        stderrText = capture.Text();
    }
    const std::string expected =
        "Stopped reading " + path + " at line 1: read failed: " + std::strerror(EIO) + "\n";
    EXPECT_EQ(stderrText, expected);
    EXPECT_EQ(stopMessage, expected);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(mesh.GetVertexCount(), 0);
}

// Counts right after reading, then the counts after dangling triangles were removed. Each row can
// be checked by hand: twice the edges equals three times the triangles plus the boundary edges, as
// in 2 * 25029 = 3 * 16674 + 36 for the lion head. In the elephant with holes, 198 triangles go;
// each takes one vertex and two edges with it and turns one inner edge into a boundary edge, so
// the boundary shrinks by 198 as well.
struct MeshStats
{
    const char* file;
    int vertices;
    int triangles;
    int edges;
    int boundaryEdges;
    int strippedVertices;
    int strippedTriangles;
    int strippedEdges;
    int strippedBoundaryEdges;
};

int BoundaryEdgeCount(const TriangleMesh& mesh)
{
    int count = 0;
    // Runs over the indices of the edge records, not over an iterator of live edges. The test
    // calls it on a mesh just read and on a fresh copy, not on the mesh from which triangles were
    // just removed.
    for (int e = 0; e < mesh.EdgeRecords().GetSize(); ++e)
    {
        count += mesh.IsBoundaryEdge(e) ? 1 : 0;
    }
    return count;
}

// The counts of the shared meshes' STATS.md.
TEST(ObjReadTest, SharedMeshesReadWithTheirRecordedCounts)
{
    const MeshStats table[] = {
        {"lion-head.obj", 8356, 16674, 25029, 36, 8356, 16674, 25029, 36},
        {"bunny.obj", 37706, 75408, 113112, 0, 37706, 75408, 113112, 0},
        {"elephant.obj", 2775, 5558, 8337, 0, 2775, 5558, 8337, 0},
        {"cow.obj", 2904, 5804, 8706, 0, 2904, 5804, 8706, 0},
        {"elephant-with-holes.obj", 2798, 4463, 7371, 1353, 2600, 4265, 6975, 1155},
        {"fandisk.obj", 6475, 12946, 19419, 0, 6475, 12946, 19419, 0},
    };
    for (const MeshStats& s : table)
    {
        SCOPED_TRACE(s.file);
        TriangleMesh mesh;
        std::string error;
        std::string stderrText;
        {
            CerrCapture capture;
            ASSERT_TRUE(mesh.ReadOBJ(std::string(TEST_DATA_DIR) + "/meshes/" + s.file, error));
            stderrText = capture.Text();
        }
        // Needed because a read that stopped halfway also returns true; an empty text shows that
        // no line was refused or unknown.
        EXPECT_EQ(stderrText, "");
        EXPECT_EQ(mesh.GetVertexCount(), s.vertices);
        EXPECT_EQ(mesh.GetTriangleCount(), s.triangles);
        EXPECT_EQ(mesh.GetEdgeCount(), s.edges);
        EXPECT_EQ(BoundaryEdgeCount(mesh), s.boundaryEdges);
        mesh.RemoveDanglingTriangles();
        TriangleMesh copy;
        copy.Copy(mesh);
        EXPECT_EQ(copy.GetVertexCount(), s.strippedVertices);
        EXPECT_EQ(copy.GetTriangleCount(), s.strippedTriangles);
        EXPECT_EQ(copy.GetEdgeCount(), s.strippedEdges);
        EXPECT_EQ(BoundaryEdgeCount(copy), s.strippedBoundaryEdges);
    }
}

/// What the value becomes when written to a default text stream and read back.
/// Vertex 2 is freed (a gap in the ids), vertex 5 belongs to no triangle, and UV set 0 has a
/// value for vertices 0 and 4 only.
///
///   3 ----- 4
///   | \   / |
///   |   1   |      triangles (0, 1, 3), (1, 4, 3), (1, 6, 4); vertex 5 isolated
///   | /   \ |
///   0       6
void BuildMeshWithGapsAndUvs(TriangleMesh& mesh)
{
    // Chosen to exercise number formatting: a fraction without a finite binary form, small
    // exponents, a large negative whole number and one with seven digits. Vertex 2 has a position
    // of its own, so it would be noticed if it reached a file.
    const Wm4::Vector3f positions[] = {{0, 0, 0},       {1.0f / 3, 0.5f, 1e-5f}, {9, 9, 9},
                                       {0, 1, -123456}, {1234567, 1, 0.1f},      {2, 2, 2},
                                       {2, 0, 1e-30f}};
    for (const Wm4::Vector3f& p : positions)
    {
        Wm4::Vector3f normal(p.Y(), 0.6f, 0.8f);
        mesh.AppendVertex(p, &normal);
    }
    mesh.AppendTriangle(0, 1, 3);
    mesh.AppendTriangle(1, 4, 3);
    // The only triangle that uses vertex 2, so removing it frees that vertex, while vertex 5,
    // never part of a triangle, stays live. It is removed after (1, 6, 4) is appended, which keeps
    // the freed id from being given to that triangle.
    const int toRemove = mesh.AppendTriangle(2, 1, 0);
    mesh.AppendTriangle(1, 6, 4);
    mesh.RemoveTriangle(toRemove);
    // A failed ASSERT returns from this helper only, not from the test that called it, and it
    // needs a function returning void.
    ASSERT_FALSE(mesh.IsLiveVertex(2));
    // The set is appended and initialised before values are stored. Vertices 1, 3, 5 and 6 are
    // left without a value on purpose, to exercise the writer's placeholder.
    mesh.AppendUVSet();
    mesh.InitializeUVSet(0);
    mesh.SetVertexUV(0, 0, Wm4::Vector2f(0.25f, -1.0f / 7));
    mesh.SetVertexUV(4, 0, Wm4::Vector2f(2e-7f, 1));
}

TEST(ObjWriteTest, RoundTripKeepsGeometryTrianglesAndUvs)
{
    TriangleMesh mesh;
    BuildMeshWithGapsAndUvs(mesh);
    const std::string path = MakeTempDir() + "/round.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    // WriteOBJ sets the error string on success as well, unlike ReadOBJ, which leaves it as it
    // was.
    EXPECT_EQ(error, "no error");

    TriangleMesh back;
    ASSERT_TRUE(back.ReadOBJ(path, error));
    // Dense numbering: old ids 0, 1, 3, 4, 5, 6 become 0 .. 5.
    const int oldId[] = {0, 1, 3, 4, 5, 6};
    ASSERT_EQ(back.GetVertexCount(), 6);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        Wm4::Vector3f position;
        Wm4::Vector3f normal;
        Wm4::Vector3f writtenPosition;
        Wm4::Vector3f writtenNormal;
        back.GetVertex(i, position, &normal);
        mesh.GetVertex(oldId[i], writtenPosition, &writtenNormal);
        // Written as the shortest text that reads back the same: nothing moves.
        EXPECT_EQ(position, writtenPosition);
        Wm4::Vector2f uv;
        Wm4::Vector2f writtenUv;
        if (oldId[i] == 5)
        {
            // No face names the isolated vertex, so neither its normal nor its uv comes back.
            EXPECT_EQ(normal, Wm4::Vector3f::UNIT_Z);
            EXPECT_FALSE(back.GetVertexUV(i, 0, uv));
            continue;
        }
        // NOTE: the written normal is normalised again on reading; (y, 0.6, 0.8) is unit only
        // for y = 0, so compare directions.
        const Wm4::Vector3f expected = writtenNormal;
        // Example for old vertex 1: the normal (0.5, 0.6, 0.8) has length sqrt(1.25), about 1.118,
        // so X must come back near 0.447. The tolerance covers rounding that differs between this
        // division and the reader's own normalising.
        const float length = std::sqrt(expected.Dot(expected));
        EXPECT_NEAR(normal.X(), expected.X() / length, 1e-6f);
        EXPECT_NEAR(normal.Y(), expected.Y() / length, 1e-6f);
        EXPECT_NEAR(normal.Z(), expected.Z() / length, 1e-6f);
        ASSERT_TRUE(back.GetVertexUV(i, 0, uv));
        if (mesh.GetVertexUV(oldId[i], 0, writtenUv))
        {
            EXPECT_EQ(uv, writtenUv);
        }
        else
        {
            // Old vertices 1, 3 and 6 have no value, but the writer gives them "vt -5 -5" and the
            // faces refer to it. Absence therefore comes back as a real value of (-5, -5).
            EXPECT_EQ(uv, Wm4::Vector2f(-5, -5));
        }
    }
    // The same triangles under the dense numbering, where old 3 is 2, old 4 is 3 and old 6 is 5:
    // (1, 6, 4) becomes {1, 5, 3}. The extra parentheses stop the macro from splitting its
    // arguments at the commas inside the braces.
    EXPECT_EQ(Triangles(back), (std::vector<std::vector<int>>{{0, 1, 2}, {1, 3, 2}, {1, 5, 3}}));
}

// Fixes the layout byte for byte: a v, vn and vt line together for each live vertex in id order,
// then the faces. Since each vertex writes its own normal and texture coordinate, one number
// serves for all three indices of a corner. Normals are written as stored, not normalised, as "vn
// 2 0.6 0.8" shows.
TEST(ObjWriteTest, WritesDenselyNumberedLinesWithTheShortestExactFloats)
{
    TriangleMesh mesh;
    BuildMeshWithGapsAndUvs(mesh);
    const std::string path = MakeTempDir() + "/exact.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    // 1/3 and -1/7 need 8 digits to read back as the same float; 1234567 is written whole,
    // where 6 digits would move it by 3.
    EXPECT_EQ(ReadText(path),
              "v 0 0 0\nvn 0 0.6 0.8\nvt 0.25 -0.14285715\n"
              "v 0.33333334 0.5 1e-05\nvn 0.5 0.6 0.8\nvt -5 -5\n"
              "v 0 1 -123456\nvn 1 0.6 0.8\nvt -5 -5\n"
              "v 1234567 1 0.1\nvn 1 0.6 0.8\nvt 2e-07 1\n"
              "v 2 2 2\nvn 2 0.6 0.8\nvt -5 -5\n"
              "v 2 0 1e-30\nvn 0 0.6 0.8\nvt -5 -5\n"
              "f 1/1/1 2/2/2 3/3/3\nf 2/2/2 4/4/4 3/3/3\nf 2/2/2 6/6/6 4/4/4\n");
}

TEST(ObjWriteTest, WithoutUvSetFacesUseTheDoubleSlashForm)
{
    TriangleMesh mesh;
    mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), nullptr);
    mesh.AppendVertex(Wm4::Vector3f(1, 0, 0), nullptr);
    mesh.AppendVertex(Wm4::Vector3f(0, 1, 0), nullptr);
    // The triangle starts at vertex 2, so the expected "f 3//3 1//1 2//2" shows that the writer
    // neither sorts nor rotates the corners. The vertices were added without normals and are
    // written with 0 0 1.
    mesh.AppendTriangle(2, 0, 1);
    const std::string path = MakeTempDir() + "/plain.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    EXPECT_EQ(ReadText(path),
              "v 0 0 0\nvn 0 0 1\nv 1 0 0\nvn 0 0 1\nv 0 1 0\nvn 0 0 1\nf 3//3 1//1 2//2\n");
}

// It is the existence of set 0, not whether it holds values, that decides between the one-slash
// and two-slash face forms.
TEST(ObjWriteTest, UvSetWithoutValuesWritesMinusFiveForEveryVertex)
{
    TriangleMesh mesh;
    mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), nullptr);
    mesh.AppendVertex(Wm4::Vector3f(1, 0, 0), nullptr);
    mesh.AppendVertex(Wm4::Vector3f(0, 1, 0), nullptr);
    mesh.AppendTriangle(0, 1, 2);
    mesh.AppendUVSet();
    mesh.InitializeUVSet(0);
    const std::string path = MakeTempDir() + "/nouv.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    EXPECT_EQ(ReadText(path),
              "v 0 0 0\nvn 0 0 1\nvt -5 -5\nv 1 0 0\nvn 0 0 1\nvt -5 -5\n"
              "v 0 1 0\nvn 0 0 1\nvt -5 -5\nf 1/1/1 2/2/2 3/3/3\n");
    TriangleMesh back;
    ASSERT_TRUE(back.ReadOBJ(path, error));
    // None of the three vertices had a value before the export; after the round trip all three
    // have one.
    EXPECT_EQ(Uvs(back).size(), 3u);
    for (const Uv& uv : Uvs(back))
    {
        EXPECT_EQ(uv.u, -5);
        EXPECT_EQ(uv.v, -5);
    }
}

TEST(ObjWriteTest, EmptyMeshWritesAnEmptyFile)
{
    TriangleMesh mesh;
    const std::string path = MakeTempDir() + "/empty.obj";
    // Puts something in the file first, so the empty result shows that the export replaces old
    // contents even when it has nothing to write.
    WriteText(path, "old contents");
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    EXPECT_EQ(error, "no error");
    EXPECT_EQ(ReadText(path), "");
}

TEST(ObjWriteTest, UnopenableFileFailsNamingTheFileAndTheReason)
{
    TriangleMesh mesh;
    mesh.AppendVertex(Wm4::Vector3f(1, 2, 3), nullptr);
    const std::string dir = MakeTempDir();
    // The reason is a std::string so that each strerror text is copied at once; a later strerror
    // call may overwrite the buffer the earlier pointer refers to.
    struct Case
    {
        std::string name;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {{"missing folder", dir + "/no-such-dir/out.obj", std::strerror(ENOENT)},
                          {"a folder", dir, std::strerror(EISDIR)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string error = "before";
        std::string stderrText;
        {
            CerrCapture capture;
            EXPECT_FALSE(mesh.WriteOBJ(c.path, error));
            stderrText = capture.Text();
        }
        EXPECT_EQ(error, "Cannot open file " + c.path + " for writing: " + c.reason);
        EXPECT_EQ(stderrText, error + "\n");
    }
    // A failed export must leave the mesh as it was, and the probe below checks that the missing
    // folder and file were not created on the way.
    EXPECT_EQ(mesh.GetVertexCount(), 1);
    std::ifstream probe(dir + "/no-such-dir/out.obj");
    EXPECT_FALSE(probe.is_open());
}

/// A mesh of vertexCount vertices on a line and one triangle; about 25 bytes a vertex in OBJ.
void BuildLine(TriangleMesh& mesh, int vertexCount)
{
    for (int i = 0; i < vertexCount; ++i)
    {
        mesh.AppendVertex(Wm4::Vector3f(float(i), 0.5f, 0.25f), nullptr);
    }
    mesh.AppendTriangle(0, 1, 2);
}

/// What WriteOBJ makes of the mesh at a path of its own.
std::string ExportedText(const TriangleMesh& mesh)
{
    const std::string path = MakeTempDir() + "/reference.obj";
    std::string error;
    EXPECT_TRUE(mesh.WriteOBJ(path, error));
    return ReadText(path);
}

/// The result, the error text and what went to the standard error stream, as one text that a
/// child process can hand back.
std::string Export(const TriangleMesh& mesh, const std::string& path)
{
    std::string error = "before";
    bool result = false;
    std::string stderrText;
    {
        CerrCapture capture;
        result = mesh.WriteOBJ(path, error);
        stderrText = capture.Text();
    }
    return (result ? "true\n" : "false\n") + error + "\n" + stderrText;
}

std::string Succeeded()
{
    return "true\nno error\n";
}

std::string Failed(const std::string& error)
{
    return "false\n" + error + "\n" + error + "\n";
}

using Names = std::vector<std::string>;

/// The names in a folder, sorted, without "." and "..".
Names Listing(const std::string& dir)
{
    Names names;
    if (DIR* folder = opendir(dir.c_str()))
    {
        while (const dirent* entry = readdir(folder))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
            {
                names.push_back(name);
            }
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat StatOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path << ": " << std::strerror(errno);
    return status;
}

/// What a symbolic link holds; empty when the path is no link.
std::string LinkTarget(const std::string& path)
{
    char target[256];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

// Permissions act for the unprivileged: the export runs in a child that the superuser leaves
// for the user "nobody", beside a writable folder that shows the child can reach the folders.
TEST(ObjWriteTest, ReadOnlyFolderFailsWithPermissionDenied)
{
    const std::string dir = MakeTempDir();
    const std::string readOnly = dir + "/read-only";
    const std::string writable = dir + "/writable";
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    ASSERT_EQ(mkdir(writable.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string answer = testfiles::RunInChild(
        [&]
        {
            if (!testfiles::DropPrivileges())
            {
                return std::string("cannot give up the superuser's rights");
            }
            return Export(mesh, readOnly + "/out.obj") + Export(mesh, writable + "/out.obj");
        });
    EXPECT_EQ(answer, Failed("Cannot open file " + readOnly +
                             "/out.obj for writing: " + std::strerror(EACCES)) +
                          Succeeded());
    EXPECT_EQ(Listing(readOnly), Names{});
    EXPECT_EQ(Listing(writable), Names{"out.obj"});
}

// Without the superuser's rights, whether an existing file may be written is decided as for a
// file written in place: a read-only file is refused in a writable folder; a writable file in a
// folder where no new file can be made, and a file the writer cannot give its owner back, are
// written in place, keeping their inode, owner and mode.
TEST(ObjWriteTest, PermissionsDecideAsForAFileWrittenInPlace)
{
    struct Case
    {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool otherOwner;
        bool written;
    };
    const Case cases[] = {
        {"a read-only file in a writable folder", 0777, 0444, false, false},
        {"a writable file in a read-only folder", 0555, 0666, false, true},
        {"another user's writable file", 0777, 0666, true, true},
    };
    const bool superuser = geteuid() == 0;
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string expected = ExportedText(mesh);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && !superuser)
        {
            // Only the superuser can give a file to somebody else.
            continue;
        }
        const std::string dir = MakeTempDir();
        const std::string folder = dir + "/folder";
        const std::string path = folder + "/old.obj";
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        WriteText(path, "old contents\n");
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        if (superuser)
        {
            const uid_t owner = testfiles::UNPRIVILEGED_ID - (c.otherOwner ? 1 : 0);
            ASSERT_EQ(chown(folder.c_str(), testfiles::UNPRIVILEGED_ID, testfiles::UNPRIVILEGED_ID),
                      0);
            ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const struct stat before = StatOf(path);
        const std::string answer = testfiles::RunInChild(
            [&]
            {
                if (!testfiles::DropPrivileges())
                {
                    return std::string("cannot give up the superuser's rights");
                }
                return Export(mesh, path);
            });
        EXPECT_EQ(answer, c.written ? Succeeded()
                                    : Failed("Cannot open file " + path +
                                             " for writing: " + std::strerror(EACCES)));
        EXPECT_EQ(ReadText(path), c.written ? expected : "old contents\n");
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(Listing(folder), Names{"old.obj"});
        chmod(folder.c_str(), 0755);
    }
}

// A write that fails part way (at a file size limit here, as on a full disk) leaves the file
// that was there byte for byte, with its mode, and no other file in its folder; a new name is
// not left behind either. The limit is set in a child, with SIGXFSZ ignored so that the write
// fails with EFBIG instead of ending the process.
TEST(ObjWriteTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        int vertexCount;
        rlim_t sizeLimit;
        bool existing;
    };
    // 3 vertices fit in the stream's buffer, so they fail at its last flush; 20000 vertices
    // (about 500 KB) fail at a write on the way.
    const Case cases[] = {
        {"an existing file, failing at the last flush", 3, 64, true},
        {"an existing file, failing on the way", 20000, 4096, true},
        {"a new name", 20000, 4096, false},
    };
    std::string old;
    for (int line = 0; line < 2000; ++line)
    {
        old += "keep line " + std::to_string(line) + "\n";
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        const std::string path = dir + "/keep.obj";
        if (c.existing)
        {
            WriteText(path, old);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }
        TriangleMesh mesh;
        BuildLine(mesh, c.vertexCount);
        const std::string answer = testfiles::RunInChild(
            [&]
            {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit = {c.sizeLimit, c.sizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                {
                    return std::string("cannot limit the file size");
                }
                return Export(mesh, path);
            });
        EXPECT_EQ(answer, Failed("Cannot write file " + path + ": " + std::strerror(EFBIG)));
        if (c.existing)
        {
            EXPECT_EQ(ReadText(path), old);
            EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
            EXPECT_EQ(Listing(dir), Names{"keep.obj"});
        }
        else
        {
            EXPECT_EQ(Listing(dir), Names{});
        }
    }
}

// An export through a symbolic link replaces the file the link points to, in that file's
// folder, and keeps the link; a dangling link makes its file, as a plain open does.
TEST(ObjWriteTest, ExportThroughALinkReplacesTheFileItPointsTo)
{
    struct Case
    {
        const char* name;
        const char* exported;
        const char* madeFile;
        Names realFolder;
    };
    //   dir/links/one.obj      -> ../real/target.obj
    //   dir/links/two.obj      -> one.obj
    //   dir/links/dangling.obj -> ../real/made.obj, which does not exist
    const Case cases[] = {
        {"a link", "one.obj", "target.obj", {"target.obj"}},
        {"a chain of two links", "two.obj", "target.obj", {"target.obj"}},
        {"a dangling link", "dangling.obj", "made.obj", {"made.obj", "target.obj"}},
    };
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string expected = ExportedText(mesh);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        const std::string links = dir + "/links";
        const std::string real = dir + "/real";
        ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
        WriteText(real + "/target.obj", "old contents\n");
        ASSERT_EQ(symlink("../real/target.obj", (links + "/one.obj").c_str()), 0);
        ASSERT_EQ(symlink("one.obj", (links + "/two.obj").c_str()), 0);
        ASSERT_EQ(symlink("../real/made.obj", (links + "/dangling.obj").c_str()), 0);

        EXPECT_EQ(Export(mesh, links + "/" + c.exported), Succeeded());
        EXPECT_EQ(ReadText(real + "/" + c.madeFile), expected);
        EXPECT_EQ(Listing(real), c.realFolder);
        EXPECT_EQ(Listing(links), (Names{"dangling.obj", "one.obj", "two.obj"}));
        EXPECT_EQ(LinkTarget(links + "/one.obj"), "../real/target.obj");
        EXPECT_EQ(LinkTarget(links + "/two.obj"), "one.obj");
        EXPECT_EQ(LinkTarget(links + "/dangling.obj"), "../real/made.obj");
    }
}

// The new file takes the old one's permission bits and owner; a file made under a new name gets
// the bits a plain open gives it, 0666 less the umask.
TEST(ObjWriteTest, ReplacedFileKeepsItsModeAndANewFileFollowsTheUmask)
{
    struct Case
    {
        const char* name;
        bool existing;
        mode_t oldMode;
        mode_t mask;
        mode_t expectedMode;
    };
    const Case cases[] = {
        {"a replaced file of mode 0604", true, 0604, 022, 0604},
        {"a replaced file of mode 0640 under umask 0", true, 0640, 0, 0640},
        {"a new file under umask 022", false, 0, 022, 0644},
        {"a new file under umask 027", false, 0, 027, 0640},
    };
    const bool superuser = geteuid() == 0;
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string expected = ExportedText(mesh);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = MakeTempDir();
        const std::string path = dir + "/out.obj";
        struct stat before = {};
        if (c.existing)
        {
            WriteText(path, "old contents\n");
            ASSERT_EQ(chmod(path.c_str(), c.oldMode), 0);
            if (superuser)
            {
                ASSERT_EQ(
                    chown(path.c_str(), testfiles::UNPRIVILEGED_ID, testfiles::UNPRIVILEGED_ID), 0);
            }
            before = StatOf(path);
        }
        const mode_t saved = umask(c.mask);
        const std::string answer = Export(mesh, path);
        umask(saved);
        EXPECT_EQ(answer, Succeeded());
        EXPECT_EQ(ReadText(path), expected);
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_mode & 07777, c.expectedMode);
        if (c.existing)
        {
            // A new file took the old one's place.
            EXPECT_NE(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
        }
        EXPECT_EQ(Listing(dir), Names{"out.obj"});
    }
}

// Other hard links of the file see the export, as they did when every file was written in
// place; a new file in its place would leave them with the old contents.
TEST(ObjWriteTest, FileWithOtherHardLinksIsWrittenInPlace)
{
    const std::string dir = MakeTempDir();
    WriteText(dir + "/a.obj", "old contents\n");
    ASSERT_EQ(link((dir + "/a.obj").c_str(), (dir + "/b.obj").c_str()), 0);
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    EXPECT_EQ(Export(mesh, dir + "/a.obj"), Succeeded());
    EXPECT_EQ(ReadText(dir + "/b.obj"), ExportedText(mesh));
    EXPECT_EQ(StatOf(dir + "/a.obj").st_ino, StatOf(dir + "/b.obj").st_ino);
    EXPECT_EQ(Listing(dir), (Names{"a.obj", "b.obj"}));
}

// A name so long that the hidden name beside it would be too long for the folder: the file is
// written under its own name, new or existing, as a plain open writes it.
TEST(ObjWriteTest, NameWithoutRoomForAHiddenNameBesideItIsWrittenInPlace)
{
    const std::string name = std::string(250, 'n') + ".obj";
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string expected = ExportedText(mesh);
    for (const bool existing : {false, true})
    {
        SCOPED_TRACE(existing ? "an existing file" : "a new name");
        const std::string dir = MakeTempDir();
        if (existing)
        {
            WriteText(dir + "/" + name, "old contents\n");
        }
        EXPECT_EQ(Export(mesh, dir + "/" + name), Succeeded());
        EXPECT_EQ(ReadText(dir + "/" + name), expected);
        EXPECT_EQ(Listing(dir), Names{name});
    }
}

// A pipe is written, not replaced by a file: a child reads what arrives. The alarm ends a child
// that waits in vain.
TEST(ObjWriteTest, PipeIsWrittenDirectly)
{
    const std::string dir = MakeTempDir();
    const std::string pipePath = dir + "/pipe.obj";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    testfiles::ChildProcess reader(
        [&]
        {
            alarm(20);
            return ReadText(pipePath);
        });
    EXPECT_EQ(Export(mesh, pipePath), Succeeded());
    EXPECT_EQ(reader.Wait(), ExportedText(mesh));
    EXPECT_TRUE(S_ISFIFO(StatOf(pipePath).st_mode));
    EXPECT_EQ(Listing(dir), Names{"pipe.obj"});
}

// A file mounted in the target's place cannot be renamed over: the complete new file is copied
// into it. Needs the superuser, for a mount namespace of the child's own.
TEST(ObjWriteTest, FileMountedInItsPlaceIsWrittenThrough)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "only the superuser may mount";
    }
    const std::string dir = MakeTempDir();
    const std::string source = dir + "/source.obj";
    const std::string mounted = dir + "/mounted.obj";
    WriteText(source, "old contents\n");
    WriteText(mounted, "hidden by the mount\n");
    TriangleMesh mesh;
    BuildLine(mesh, 3);
    const std::string answer = testfiles::RunInChild(
        [&]
        {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
            {
                return std::string("no mount here: ") + std::strerror(errno);
            }
            return Export(mesh, mounted);
        });
    if (answer.rfind("no mount here", 0) == 0)
    {
        GTEST_SKIP() << answer;
    }
    EXPECT_EQ(answer, Succeeded());
    EXPECT_EQ(ReadText(source), ExportedText(mesh));
    EXPECT_EQ(ReadText(mounted), "hidden by the mount\n");
    EXPECT_EQ(Listing(dir), (Names{"mounted.obj", "source.obj"}));
}

// On a small file system of the child's own: a disk that fills up during the write, and one
// without a free inode for the new file, where a write in place could lose the file. The old
// file stays as it was either way. Needs the superuser, for the mount.
TEST(ObjWriteTest, DiskWithoutRoomKeepsTheOldFile)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "only the superuser may mount";
    }
    struct Case
    {
        const char* name;
        const char* options;
        const char* error;
    };
    const Case cases[] = {
        {"a disk that fills up", "size=64k", "Cannot write file @: "},
        {"no inode for a new file", "size=1m,nr_inodes=2", "Cannot open file @ for writing: "},
    };
    const std::string old(20000, 'k');
    TriangleMesh mesh;
    BuildLine(mesh, 20000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string disk = MakeTempDir();
        const std::string path = disk + "/keep.obj";
        const std::string answer = testfiles::RunInChild(
            [&]
            {
                if (unshare(CLONE_NEWNS) != 0 ||
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("tmpfs", disk.c_str(), "tmpfs", 0, c.options) != 0)
                {
                    return std::string("no mount here: ") + std::strerror(errno);
                }
                WriteText(path, old);
                std::string result = Export(mesh, path);
                result += ReadText(path) == old ? "kept\n" : "changed\n";
                for (const std::string& name : Listing(disk))
                {
                    result += name + "\n";
                }
                return result;
            });
        if (answer.rfind("no mount here", 0) == 0)
        {
            GTEST_SKIP() << answer;
        }
        EXPECT_EQ(answer,
                  Failed(WithPath(c.error, path) + std::strerror(ENOSPC)) + "kept\nkeep.obj\n");
    }
}

// A full disk accepts the open and fails the writes: a mesh small enough for one buffer fails
// at the close, a larger one at a write on the way. The device is written, also through a link.
TEST(ObjWriteTest, FailedWriteOnAFullDiskIsReported)
{
    std::ofstream probe("/dev/full");
    if (!probe.is_open())
    {
        GTEST_SKIP() << "no /dev/full here";
    }
    const std::string link = MakeTempDir() + "/full.obj";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    for (const std::string& path : {std::string("/dev/full"), link})
    {
        for (const int vertexCount : {3, 20000})
        {
            SCOPED_TRACE(path + ", " + std::to_string(vertexCount) + " vertices");
            TriangleMesh mesh;
            BuildLine(mesh, vertexCount);
            EXPECT_EQ(Export(mesh, path),
                      Failed("Cannot write file " + path + ": " + std::strerror(ENOSPC)));
        }
    }
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/full").st_mode));
}

// A coordinate that is not finite is written as std::to_chars spells it, and a read of the file
// stops at that line with the reason on the standard error stream, keeping what came before.
TEST(ObjWriteTest, NonFiniteValuesAreWrittenAsInfOrNanAndStopTheRead)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        /// The line of vertex 1 whose first number is the value: 0 for v, 1 for vn, 2 for vt.
        int line;
        float value;
        const char* written;
    };
    const Case cases[] = {
        {"+inf in a position", 0, inf, "v inf 1 2"},
        {"-inf in a position", 0, -inf, "v -inf 1 2"},
        {"NaN in a position", 0, nan, "v nan 1 2"},
        {"NaN with its sign bit set", 0, -nan, "v -nan 1 2"},
        {"+inf in a normal", 1, inf, "vn inf 0 1"},
        {"NaN in a texture coordinate", 2, nan, "vt nan 0.25"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Vertex 0 is written in lines 1 to 3, vertex 1 in lines 4 to 6 and vertex 2 after it.
        std::string lines[3] = {"v 0 1 2", "vn 0 0 1", "vt 0.5 0.25"};
        lines[c.line] = c.written;
        const Wm4::Vector3f position(c.line == 0 ? c.value : 0, 1, 2);
        const Wm4::Vector3f normal(c.line == 1 ? c.value : 0, 0, 1);
        TriangleMesh mesh;
        mesh.AppendVertex(Wm4::Vector3f(0, 0, 0), nullptr);
        mesh.AppendVertex(position, &normal);
        mesh.AppendVertex(Wm4::Vector3f(0, 1, 0), nullptr);
        mesh.AppendTriangle(0, 1, 2);
        mesh.AppendUVSet();
        mesh.InitializeUVSet(0);
        mesh.SetVertexUV(1, 0, Wm4::Vector2f(c.line == 2 ? c.value : 0.5f, 0.25f));
        const std::string path = MakeTempDir() + "/nonfinite.obj";
        std::string error;
        ASSERT_TRUE(mesh.WriteOBJ(path, error));
        EXPECT_EQ(ReadText(path), "v 0 0 0\nvn 0 0 1\nvt -5 -5\n" + lines[0] + "\n" + lines[1] +
                                      "\n" + lines[2] +
                                      "\nv 0 1 0\nvn 0 0 1\nvt -5 -5\nf 1/1/1 2/2/2 3/3/3\n");

        // A stop at the v line of vertex 1 keeps vertex 0 only; a later one keeps both.
        TriangleMesh back;
        CerrCapture capture;
        EXPECT_TRUE(back.ReadOBJ(path, error));
        EXPECT_EQ(capture.Text(), "Stopped reading " + path + " at line " +
                                      std::to_string(4 + c.line) + ": expected a number\n");
        EXPECT_EQ(back.GetVertexCount(), c.line == 0 ? 1 : 2);
        EXPECT_EQ(back.GetTriangleCount(), 0);
    }
}

/// Every finite float from its bits, the signed zeros, the extremes and the subnormals.
std::vector<float> FloatsOverTheWholeRange()
{
    // Hand-picked edge values come first. 16777217 is 2^24 + 1, which a float cannot hold, so it
    // is stored as 16777216; the last entry is the largest subnormal.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 1e-5f,
                                 0.1f,
                                 1.0f / 3,
                                 1234567.0f,
                                 16777217.0f,
                                 999999.5f,
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 std::nextafter(std::numeric_limits<float>::min(), 0.0f)};
    // The fixed seed gives the tests that call this function the same list, and a failure can be
    // repeated.
    std::mt19937 random(20261221);
    std::uniform_real_distribution<float> ordinary(-1000.0f, 1000.0f);
    // Each turn adds one ordinary value and, if the random bits form a finite float, that one too.
    // The list therefore ends with 60000 or 60001 values; either way the callers get 20000 whole
    // triples.
    while (values.size() < 60000)
    {
        const std::uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaNs are dropped, as they have no text that the reader takes as a number.
        if (std::isfinite(value))
        {
            values.push_back(value);
        }
        values.push_back(ordinary(random));
    }
    return values;
}

// Compares floats more strictly than ==, which treats 0 and -0 as equal. Copying the bytes avoids
// reading a float through a pointer to another type.
std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(ObjWriteTest, FloatsReadBackBitForBit)
{
    const std::vector<float> values = FloatsOverTheWholeRange();
    TriangleMesh mesh;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    {
        const Wm4::Vector3f position(values[i], values[i + 1], values[i + 2]);
        mesh.AppendVertex(position, nullptr);
    }
    // UV set 0 on every vertex, so texture coordinates take the same path.
    const int vertexCount = mesh.GetVertexCount();
    // Texture coordinates reach a vertex only through a face, so the vertices are grouped into
    // separate triangles. With 20000 vertices this covers 19998; the last two stay without a face
    // and their coordinates are not checked.
    for (int v = 0; v + 2 < vertexCount; v += 3)
    {
        mesh.AppendTriangle(v, v + 1, v + 2);
    }
    mesh.AppendUVSet();
    mesh.InitializeUVSet(0);
    for (int v = 0; v < vertexCount; ++v)
    {
        // Pairs a value from the front of the list with one from the back. The vertex count is a
        // third of the list, so both indices stay in range.
        mesh.SetVertexUV(
            v, 0,
            Wm4::Vector2f(values[std::size_t(v)], values[values.size() - 1 - std::size_t(v)]));
    }
    const std::string path = MakeTempDir() + "/floats.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    TriangleMesh back;
    ASSERT_TRUE(back.ReadOBJ(path, error));
    ASSERT_EQ(back.GetVertexCount(), vertexCount);
    int wrong = 0;
    // Limits the output when everything differs. The count is tested once per vertex, and a vertex
    // can add up to four failures, so at most 13 are printed.
    for (int v = 0; v < vertexCount && wrong < 10; ++v)
    {
        Wm4::Vector3f written;
        Wm4::Vector3f read;
        mesh.GetPosition(v, written);
        back.GetPosition(v, read);
        Wm4::Vector2f writtenUv;
        Wm4::Vector2f readUv;
        mesh.GetVertexUV(v, 0, writtenUv);
        const bool hasUv = back.GetVertexUV(v, 0, readUv);
        for (int k = 0; k < 3; ++k)
        {
            if (Bits(read[k]) != Bits(written[k]))
            {
                ADD_FAILURE() << "vertex " << v << " coordinate " << k << ": wrote " << written[k]
                              << ", read " << read[k];
                ++wrong;
            }
        }
        // Only vertices that a face names get their texture coordinates back.
        if (v < vertexCount / 3 * 3 && (!hasUv || Bits(readUv[0]) != Bits(writtenUv[0]) ||
                                        Bits(readUv[1]) != Bits(writtenUv[1])))
        {
            ADD_FAILURE() << "vertex " << v << ": texture coordinates differ";
            ++wrong;
        }
    }
}

// The shortest exact text keeps files compact: at most 9 significant digits, so no number is
// longer than "-1.17549435e-38" (fixed notation is chosen only where it is not longer).
TEST(ObjWriteTest, FloatsAreWrittenInAtMostFifteenCharacters)
{
    const std::vector<float> values = FloatsOverTheWholeRange();
    // Has no triangles and no UV set, so the file holds only v and vn lines and every word that is
    // not a command is a single number.
    TriangleMesh mesh;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
    {
        mesh.AppendVertex(Wm4::Vector3f(values[i], values[i + 1], values[i + 2]), nullptr);
    }
    const std::string path = MakeTempDir() + "/compact.obj";
    std::string error;
    ASSERT_TRUE(mesh.WriteOBJ(path, error));
    std::istringstream words(ReadText(path));
    std::string word;
    int checked = 0;
    while (words >> word)
    {
        if (word != "v" && word != "vn")
        {
            ASSERT_LE(word.size(), 15u) << word;
            ++checked;
        }
    }
    // Guards against passing on an empty or shortened file. The bound covers the position numbers
    // alone, 60000 of them; the normals add as many again, so the real count is higher.
    EXPECT_GE(checked, int(values.size() / 3 * 3));
}

// An export of each shared mesh reads back as the same mesh: positions bit for bit, normals as
// the reader makes them from the written ones, the same triangles.
TEST(ObjWriteTest, SharedMeshesReadBackBitForBit)
{
    const std::string dir = MakeTempDir();
    for (const char* file : {"lion-head.obj", "bunny.obj", "elephant.obj", "cow.obj",
                             "elephant-with-holes.obj", "fandisk.obj"})
    {
        SCOPED_TRACE(file);
        TriangleMesh mesh;
        std::string error;
        ASSERT_TRUE(mesh.ReadOBJ(std::string(TEST_DATA_DIR) + "/meshes/" + file, error));
        // The same name is used for each mesh, which works because an export replaces the previous
        // contents.
        const std::string first = dir + "/first.obj";
        ASSERT_TRUE(mesh.WriteOBJ(first, error));
        TriangleMesh back;
        ASSERT_TRUE(back.ReadOBJ(first, error));
        ASSERT_EQ(back.GetVertexCount(), mesh.GetVertexCount());
        int wrong = 0;
        for (int v = 0; v < mesh.GetVertexCount() && wrong < 10; ++v)
        {
            Wm4::Vector3f position;
            Wm4::Vector3f normal;
            Wm4::Vector3f readPosition;
            Wm4::Vector3f readNormal;
            mesh.GetVertex(v, position, &normal);
            back.GetVertex(v, readPosition, &readNormal);
            // The reader normalises the written normal once more, and doing that to a vector
            // already rounded to unit length can still change a last bit. The same step is applied
            // here so that the bytes can be compared.
            Normalize(normal);
            // Compares raw bytes, so a zero that changed its sign counts as a difference, which ==
            // would miss.
            if (std::memcmp(&position, &readPosition, sizeof position) != 0 ||
                std::memcmp(&normal, &readNormal, sizeof normal) != 0)
            {
                ADD_FAILURE() << "vertex " << v << " moved";
                ++wrong;
            }
        }
        // Compares the whole lists, so the order of the triangles and of their corners must
        // survive the export too.
        EXPECT_EQ(Triangles(back), Triangles(mesh));
    }
}

}  // namespace

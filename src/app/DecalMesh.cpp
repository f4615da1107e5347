#include "app/DecalMesh.h"

#include <GL/gl.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "geometry/GeometryHelpers.h"
#include "platform/MessageBox.h"
#include "view/MeshRenderer.h"

namespace
{

constexpr float MIN_RADIUS = 0.01f;
constexpr int CHECKER_SIZE = 512;
constexpr int CHECKER_SQUARE = 64;
constexpr float AXIS_LENGTH = 0.025f;
// The formatted load and export messages are cut to this many characters, as a fixed buffer of
// 1024 holds.
constexpr std::size_t MAX_MESSAGE_LENGTH = 1023;

const float SQRT2 = std::sqrt(2.0f);

/// The message as the box shows it: cut to MAX_MESSAGE_LENGTH.
std::string CutToBox(std::string message)
{
    if (message.size() > MAX_MESSAGE_LENGTH)
    {
        message.resize(MAX_MESSAGE_LENGTH);
    }
    return message;
}

/// "<what> <path>:", the error on a line of its own, cut to MAX_MESSAGE_LENGTH.
std::string FormatFileError(const char* what, const std::string& path, const std::string& error)
{
    // The path is outside input: it is only ever an argument, never part of a format.
    return CutToBox(what + (" " + path) + ":\n" + error + "\n");
}

}  // namespace

DecalMesh::DecalMesh() : radius(0.3f), maxEdgeLength(0.0f), upToDate(true)
{
    std::vector<unsigned char> image;
    MakeCheckerboard(CHECKER_SIZE, CHECKER_SQUARE, image, true);
    texture.SetImage(CHECKER_SIZE, CHECKER_SIZE, image, GL_RGBA);
    texture.SetParameters(GL_TEXTURE_2D, GL_LINEAR, GL_CLAMP);
    // With GL_CLAMP and the alpha test of the decal pass, a transparent outer ring keeps the
    // decal from smearing its edge texels over the rest of the parameterised region.
    texture.SetBorderAlpha(0);
}

DecalMesh::~DecalMesh()
{
    texture.Release();
}

void DecalMesh::ScaleRadius(float factor)
{
    // Written as a negated test so that a NaN factor is ignored too instead of poisoning radius.
    if (!(factor > 0.0f))
    {
        return;
    }
    // A factor that would overflow the radius is refused: an infinite radius cannot be shrunk
    // again, and it zeroes the decal's texture matrix.
    const float scaled = radius * factor;
    if (!std::isfinite(scaled))
    {
        return;
    }
    radius = scaled;
    if (radius < MIN_RADIUS)
    {
        radius = MIN_RADIUS;
    }
    upToDate = false;
}

void DecalMesh::UpdateParameterization()
{
    if (upToDate)
    {
        return;
    }
    parameterizer.Compute(frame.origin, maxEdgeLength + radius, frame);
    parameterizer.WriteUVs(mesh, 0);
    upToDate = true;
}

void DecalMesh::MoveCenter(const LocalFrame& hit)
{
    frame.origin = hit.origin;
    frame.AlignNormalTo(hit);
    upToDate = false;
}

void DecalMesh::RotateFrame(float angle)
{
    frame.Rotate(AxisAngleMatrix(frame.axis[2], angle));
    upToDate = false;
}

Wm4::Vector3f DecalMesh::InterpolatedNormal(int triangle, const Wm4::Vector3f& point) const
{
    Wm4::Vector3f positions[3];
    Wm4::Vector3f normals[3];
    mesh.GetTrianglePositions(triangle, positions, normals);
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    ComputeBarycentric(positions[0], positions[1], positions[2], point, b0, b1, b2);
    Wm4::Vector3f normal = normals[0] * b0 + normals[1] * b1 + normals[2] * b2;
    Normalize(normal);
    return normal;
}

bool DecalMesh::PickSurface(const Wm4::Ray3f& ray, Wm4::Vector3f& point, Wm4::Vector3f& normal)
{
    Wm4::Vector3f hit;
    int triangle = InvalidID;
    if (!tree.Pick(ray.Origin, ray.Direction, hit, triangle))
    {
        return false;
    }
    point = hit;
    normal = InterpolatedNormal(triangle, hit);
    return true;
}

bool DecalMesh::PickFrame(const Wm4::Ray3f& ray, LocalFrame& hitFrame)
{
    Wm4::Vector3f point;
    Wm4::Vector3f normal;
    if (!PickSurface(ray, point, normal))
    {
        return false;
    }
    hitFrame.origin = point;
    hitFrame.AlignNormal(normal);
    return true;
}

void DecalMesh::SnapCenter()
{
    tree.SetMesh(mesh);
    parameterizer.Initialize(mesh);
    upToDate = false;

    Wm4::Vector3f closest;
    int triangle = InvalidID;
    if (!tree.FindNearest(frame.origin, closest, triangle))
    {
        return;
    }
    const Wm4::Vector3f normal = InterpolatedNormal(triangle, closest);
    frame.origin = closest;
    frame.AlignNormal(normal);
}

void DecalMesh::SetMesh(const TriangleMesh& source)
{
    mesh.Clear(false);
    mesh.Copy(source);
    tree.SetMesh(mesh);
    parameterizer.Initialize(mesh);
    upToDate = false;
    if (!mesh.HasUVSet(0))
    {
        mesh.AppendUVSet();
    }
    mesh.InitializeUVSet(0);
    float minimum = 0.0f;
    float maximum = 0.0f;
    float average = 0.0f;
    mesh.GetEdgeLengthStats(minimum, maximum, average);
    maxEdgeLength = maximum;
    SnapCenter();
}

void DecalMesh::LoadMesh(const std::string& path)
{
    TriangleMesh loaded;
    std::string error;
    int faces = 0;
    std::string stopped;
    const bool opened = loaded.ReadOBJ(path, error, &faces, &stopped);
    if (!opened)
    {
        ShowMessageBox("Error!", FormatFileError("Error opening file", path, error));
    }
    const int read = loaded.GetTriangleCount();
    loaded.RemoveDanglingTriangles();
    std::string keptNone;
    if (opened && loaded.GetTriangleCount() == 0)
    {
        // A file without faces keeps none, faces naming normals in a file without vn lines are
        // all skipped, and a triangle soup (no two triangles share a vertex) loses every
        // triangle to the strip: without a word the user would only see an empty scene.
        keptNone = "Kept no triangle of " + path + ": ";
        if (faces == 0)
        {
            keptNone += "no face was read\n";
        }
        else
        {
            keptNone += std::to_string(faces) + " faces read, " + std::to_string(faces - read) +
                        " skipped (a corner names a vertex, normal or texture coordinate not "
                        "given before it, or two corners one vertex), " +
                        std::to_string(read) + " removed as dangling triangles\n";
        }
        std::cerr << keptNone << std::flush;
    }
    // A partial or empty scene after a file that opened is a failure too: the box repeats what
    // the error stream was told, which a user started from a desktop never sees.
    if (!stopped.empty() || !keptNone.empty())
    {
        ShowMessageBox("Error!", CutToBox(stopped + keptNone));
    }
    SetMesh(loaded);
}

bool DecalMesh::ExportMesh(const std::string& path) const
{
    std::string error;
    if (mesh.WriteOBJ(path, error))
    {
        return true;
    }
    ShowMessageBox("Error!", FormatFileError("Error saving file", path, error));
    return false;
}

void DecalMesh::DrawScene(bool wireframe)
{
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_POINT_BIT);
    glColor3f(0.6f, 1.0f, 0.6f);
    MeshRenderer renderer(mesh);
    renderer.texMode = 0;

    if (wireframe)
    {
        glColor3f(0.3f, 0.8f, 0.3f);
        glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT);
        glDisable(GL_LIGHTING);
        // Depth only: the filled surface hides the edges behind it in the line pass below.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        renderer.Draw();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glLineWidth(3.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    renderer.Draw();
    if (wireframe)
    {
        glPopAttrib();
    }

    // The tint and the decal lie on the surface just drawn, at equal depth.
    glDepthFunc(GL_LEQUAL);
    glColor4f(0.5f, 0.5f, 1.0f, 1.0f);
    renderer.texMode = 3;
    renderer.Draw();

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glAlphaFunc(GL_NOTEQUAL, 0.0f);
    glEnable(GL_ALPHA_TEST);
    texture.Enable();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // Maps the decal square of half diagonal radius onto the whole image.
    const float k = 1.0f / (SQRT2 * radius);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glTranslatef(0.5f, 0.5f, 0.0f);
    glScalef(k, k, 1.0f);
    glMatrixMode(GL_MODELVIEW);

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    renderer.Draw();

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    texture.Disable();

    glDisable(GL_LIGHTING);
    glLineWidth(5.0f);
    static const float AXIS_COLOURS[3][3] = {
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    glBegin(GL_LINES);
    for (int i = 0; i < 3; ++i)
    {
        const Wm4::Vector3f tip = frame.origin + AXIS_LENGTH * frame.axis[i];
        glColor3f(AXIS_COLOURS[i][0], AXIS_COLOURS[i][1], AXIS_COLOURS[i][2]);
        glVertex3fv(&frame.origin.x);
        glVertex3fv(&tip.x);
    }
    glEnd();
    glPopAttrib();
}

void DecalMesh::DrawParameterView()
{
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(2.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.0f, 0.0f, 0.0f);

    // The limit distance lands at 1.5 / sqrt(2), just beyond the edge of the view.
    const float s = 1.5f / (SQRT2 * (maxEdgeLength + radius));
    glPushMatrix();
    glLoadIdentity();
    glScalef(s, s, 1.0f);
    MeshRenderer renderer(mesh);
    renderer.DrawUVLayout();

    const float h = radius / SQRT2;
    glColor3f(1.0f, 0.0f, 0.0f);
    glLineWidth(3.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-h, -h);
    glVertex2f(h, -h);
    glVertex2f(h, h);
    glVertex2f(-h, h);
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

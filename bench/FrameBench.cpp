/*
 * Times frames of the decal application drawn into an offscreen OpenGL context, for two meshes
 * chosen by the benchmark argument. BM_Frame moves the decal, recomputes its parameterisation and
 * draws; BM_DrawOnly repeats the drawing alone, and BM_BareLoop sends the same triangles from flat
 * arrays. The three share one context and one cached scene per mesh, so the context must exist
 * before SceneFor issues its GL calls. Their counters are medians of times taken by hand inside
 * the loop, apart from the library's own timing.
 */
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/DecalMesh.h"
#include "platform/MessageBox.h"
#include "view/Camera.h"
#include "view/GLTestContext.h"

namespace
{

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order. With an even count the
// upper of the two middle values is returned: four samples give index 2, the third smallest. No
// samples give 0.
double Median(std::vector<double> values)
{
    if (values.empty())
    {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// An offscreen 800 x 600 context with depth, current for the whole run.
GLTestContext& Context()
{
    // Built on the first call and kept until exit; callers test IsValid() before any other GL
    // work.
    static GLTestContext context(WIDTH, HEIGHT);
    return context;
}

/// The application's camera, lights and colour material.
std::unique_ptr<Camera> SetUpView()
{
    auto camera = std::make_unique<Camera>();
    SetUpViewAndLights(*camera);
    camera->SetViewport(0, 0, WIDTH, HEIGHT);
    camera->SetPerspective(30.0f, float(WIDTH) / float(HEIGHT), 0.1f, 100.0f);
    camera->UpdateProjection();
    camera->UpdateViewport();
    camera->UpdateModelview();
    return camera;
}

void BeginFrame(Camera& camera)
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera.UpdateProjection();
    camera.UpdateViewport();
    camera.UpdateModelview();
}

std::string MeshPath(int which)
{
    return which == 0 ? std::string(TEST_DATA_DIR) + "/../../data/doghead.obj"
                      : std::string(SHARED_MESH_DIR) + "/bunny.obj";
}

/// The scene loaded once per mesh, with two decal positions a drag apart near the image centre.
struct Setup
{
    DecalMesh scene;
    std::unique_ptr<Camera> camera;
    LocalFrame hits[2];
    bool ready = false;
};

// Fills the slot on first use and returns it as it stands afterwards, so a decal moved by one
// benchmark stays moved for the next. `which` indexes a two-element array and must be 0 or 1.
Setup& SceneFor(int which)
{
    static Setup setups[2];
    Setup& s = setups[which];
    if (s.ready)
    {
        return s;
    }
    SetMessageBoxHandler([](const std::string&, const std::string& text)
                         { std::fprintf(stderr, "%s", text.c_str()); });
    s.scene.LoadMesh(MeshPath(which));
    s.camera = SetUpView();
    // A drag step of 10 pixels about the image centre, picked as the motion callback does.
    const int xs[2] = {395, 405};
    // Both picks lie on row 600 / 2 - 40 = 260. A pixel that yields no pick ray leaves its entry
    // default-constructed.
    for (int i = 0; i < 2; ++i)
    {
        Wm4::Vector3f origin;
        Wm4::Vector3f direction;
        if (s.camera->GetPickRay(xs[i], HEIGHT / 2 - 40, WIDTH, HEIGHT, origin, direction))
        {
            s.scene.PickFrame(Wm4::Ray3f(origin, direction), s.hits[i]);
        }
    }
    s.ready = true;
    return s;
}

void BM_Frame(benchmark::State& state)
{
    if (!Context().IsValid())
    {
        state.SkipWithError("no GLX pbuffer context (run under xvfb-run)");
        return;
    }
    Setup& s = SceneFor(int(state.range(0)));
    std::vector<double> frames;
    std::vector<double> params;
    int step = 0;
    for (auto _ : state)
    {
        // Alternating between the two hits changes the centre from frame to frame, as a drag does.
        // The move comes before `start` and is left out of both counters.
        s.scene.MoveCenter(s.hits[step++ % 2]);
        const Clock::time_point start = Clock::now();
        s.scene.UpdateParameterization();
        const Clock::time_point computed = Clock::now();
        BeginFrame(*s.camera);
        s.scene.DrawScene(false);
        // GL commands may still be queued when DrawScene returns; glFinish waits for them, so
        // `end` covers the rendering too.
        glFinish();
        const Clock::time_point end = Clock::now();
        frames.push_back(Milliseconds(end - start));
        params.push_back(Milliseconds(computed - start));
    }
    const double frame = Median(frames);
    const double param = Median(params);
    state.counters["frame_ms"] = frame;
    state.counters["param_ms"] = param;
    state.counters["param_share"] = frame > 0 ? param / frame : 0.0;
    state.counters["triangles"] = s.scene.GetMesh().GetTriangleCount();
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

/// Draws only (the parameterisation already up to date), to split the frame into its parts.
void BM_DrawOnly(benchmark::State& state)
{
    if (!Context().IsValid())
    {
        state.SkipWithError("no GLX pbuffer context (run under xvfb-run)");
        return;
    }
    Setup& s = SceneFor(int(state.range(0)));
    // Done before the loop so that a centre still waiting for its parameterisation is not charged
    // to the first frame.
    s.scene.UpdateParameterization();
    std::vector<double> frames;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        BeginFrame(*s.camera);
        s.scene.DrawScene(false);
        glFinish();
        frames.push_back(Milliseconds(Clock::now() - start));
    }
    state.counters["frame_ms"] = Median(frames);
}

/// The reference: the same triangles with normals from plain arrays, three passes.
void BM_BareLoop(benchmark::State& state)
{
    if (!Context().IsValid())
    {
        state.SkipWithError("no GLX pbuffer context (run under xvfb-run)");
        return;
    }
    Setup& s = SceneFor(int(state.range(0)));
    const TriangleMesh& mesh = s.scene.GetMesh();
    std::vector<Wm4::Vector3f> positions;
    std::vector<Wm4::Vector3f> normals;
    for (int t = 0; t < mesh.GetMaxTriangleID(); ++t)
    {
        // Ids below GetMaxTriangleID() can belong to removed triangles, which must not enter the
        // arrays.
        if (!mesh.IsLiveTriangle(t))
        {
            continue;
        }
        Wm4::Vector3f p[3];
        Wm4::Vector3f n[3];
        mesh.GetTrianglePositions(t, p, n);
        // The arrays run in parallel, three entries per live triangle, so index i pairs a position
        // with its normal. Filling them here keeps mesh access out of the timed loop.
        positions.insert(positions.end(), p, p + 3);
        normals.insert(normals.end(), n, n + 3);
    }
    std::vector<double> frames;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        BeginFrame(*s.camera);
        glColor3f(0.6f, 1.0f, 0.6f);
        for (int pass = 0; pass < 3; ++pass)
        {
            glBegin(GL_TRIANGLES);
            for (std::size_t i = 0; i < positions.size(); ++i)
            {
                // Passing the address of x reads three floats in a row, which needs x, y and z to
                // be adjacent in Vector3f.
                glNormal3fv(&normals[i].x);
                glVertex3fv(&positions[i].x);
            }
            glEnd();
        }
        glFinish();
        frames.push_back(Milliseconds(Clock::now() - start));
    }
    state.counters["frame_ms"] = Median(frames);
}

// Argument 0: doghead.obj (the start-up mesh), 1: bunny.obj.
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/DistVector3Triangle3.h"
#include "kit/IntrRay3Triangle3.h"
#include "kit/Triangle3.h"
#include "kit/Vector3.h"
#include "mesh/TriangleMesh.h"

namespace tree_test
{

/// True in a build with the address sanitizer, where the slow checks run fewer cases.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif
#else
inline constexpr bool SANITIZED = false;
#endif

/// The shared meshes copied into the test data, by file name.
inline const std::vector<std::string>& SharedMeshFiles()
{
    static const std::vector<std::string> files = {"bunny.obj",    "cow.obj",
                                                   "elephant.obj", "elephant-with-holes.obj",
                                                   "fandisk.obj",  "lion-head.obj"};
    return files;
}

/// A test name for a mesh file: the name without ".obj", with '-' as '_'.
inline std::string MeshTestName(const std::string& file)
{
    std::string name = file.substr(0, file.size() - 4);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

/// Reads an OBJ file with the mesh's own reader; false when it cannot be opened.
inline bool LoadObj(const std::string& path, TriangleMesh& mesh)
{
    std::string error;
    return mesh.ReadOBJ(path, error);
}

/// Adds a triangle with three new corners; returns its id.
inline int AddTriangle(TriangleMesh& mesh, const Wm4::Vector3f& a, const Wm4::Vector3f& b,
                       const Wm4::Vector3f& c)
{
    const int va = mesh.AppendVertex(a, nullptr);
    const int vb = mesh.AppendVertex(b, nullptr);
    const int vc = mesh.AppendVertex(c, nullptr);
    return mesh.AppendTriangle(va, vb, vc);
}

/// A closed torus about the z axis, radii 1 and 0.35, of 2 * rings * sides triangles.
inline void MakeTorus(int rings, int sides, TriangleMesh& mesh)
{
    mesh.Clear(false);
    const double twoPi = 6.283185307179586;
    for (int i = 0; i < rings; ++i)
    {
        const double u = twoPi * i / rings;
        for (int j = 0; j < sides; ++j)
        {
            const double v = twoPi * j / sides;
            const double r = 1.0 + 0.35 * std::cos(v);
            mesh.AppendVertex(Wm4::Vector3f(float(r * std::cos(u)), float(r * std::sin(u)),
                                            float(0.35 * std::sin(v))),
                              nullptr);
        }
    }
    for (int i = 0; i < rings; ++i)
    {
        const int i1 = (i + 1) % rings;
        for (int j = 0; j < sides; ++j)
        {
            const int j1 = (j + 1) % sides;
            const int a = i * sides + j, b = i1 * sides + j, c = i1 * sides + j1,
                      d = i * sides + j1;
            mesh.AppendTriangle(a, b, c);
            mesh.AppendTriangle(a, c, d);
        }
    }
}

/// The live triangles of a mesh with their corners, in increasing id order, for brute force.
struct Soup
{
    explicit Soup(const MeshBase& mesh)
    {
        for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end;
             ++it)
        {
            Wm4::Vector3f p[3];
            mesh.GetTrianglePositions(*it, p, nullptr);
            ids.push_back(*it);
            triangles.emplace_back(p[0], p[1], p[2]);
            Wm4::Vector3f lo = p[0], hi = p[0];
            for (int c = 1; c < 3; ++c)
            {
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::fmin(lo[k], p[c][k]);
                    hi[k] = std::fmax(hi[k], p[c][k]);
                }
            }
            double c[3];
            double r2 = 0.0;
            for (int k = 0; k < 3; ++k)
            {
                c[k] = (double(p[0][k]) + p[1][k] + p[2][k]) / 3.0;
            }
            for (int corner = 0; corner < 3; ++corner)
            {
                double d2 = 0.0;
                for (int k = 0; k < 3; ++k)
                {
                    d2 += (p[corner][k] - c[k]) * (p[corner][k] - c[k]);
                }
                r2 = std::fmax(r2, d2);
            }
            const double reach = std::sqrt(r2) * 1.001 + 1e-6;
            sphereX.push_back(c[0]);
            sphereY.push_back(c[1]);
            sphereZ.push_back(c[2]);
            sphereReach2.push_back(reach * reach);
            for (int k = 0; k < 3; ++k)
            {
                boxLow[k].push_back(lo[k]);
                boxHigh[k].push_back(hi[k]);
            }
            if (ids.size() == 1)
            {
                meshMin = lo;
                meshMax = hi;
            }
            for (int k = 0; k < 3; ++k)
            {
                meshMin[k] = std::fmin(meshMin[k], lo[k]);
                meshMax[k] = std::fmax(meshMax[k], hi[k]);
            }
        }
    }

    std::vector<int> ids;
    std::vector<Wm4::Triangle3f> triangles;
    /// Bounding spheres (centre, squared radius with a margin) and boxes, column by column, for
    /// skipping triangles a query clearly cannot reach.
    std::vector<double> sphereX, sphereY, sphereZ, sphereReach2;
    std::vector<double> boxLow[3], boxHigh[3];
    Wm4::Vector3f meshMin, meshMax;
};

/// One query answer: distance, point and triangle (InvalidID when there is none).
struct Answer
{
    float distance = 0.0f;
    Wm4::Vector3f point;
    int triangle = InvalidID;
};

/// The kit's ray hit on one triangle, computed exactly as the tree computes it.
inline bool RayHit(const Wm4::Ray3f& ray, const Wm4::Triangle3f& triangle, Answer& answer)
{
    Wm4::IntrRay3Triangle3<float> intersector(ray, triangle);
    if (!intersector.Find())
    {
        return false;
    }
    answer.point = ray.Origin + ray.Direction * intersector.GetRayT();
    answer.distance = (answer.point - ray.Origin).Length();
    return true;
}

/// The kit's nearest point on one triangle, computed exactly as the tree computes it.
inline void NearestOn(const Wm4::Vector3f& point, const Wm4::Triangle3f& triangle, Answer& answer)
{
    Wm4::DistVector3Triangle3<float> distance(point, triangle);
    answer.distance = distance.Get();
    answer.point = Wm4::Vector3f::ZERO;
    for (int i = 0; i < 3; ++i)
    {
        answer.point = answer.point + triangle.V[i] * distance.GetTriangleBary(i);
    }
}

/// True when candidate replaces best: nearer, or equally near and of lower rank (rank[id]; with
/// no rank the earlier one stays).
inline bool Beats(const Answer& candidate, const Answer& best, const std::vector<int>& rank)
{
    return best.triangle == InvalidID || candidate.distance < best.distance ||
           (candidate.distance == best.distance && !rank.empty() &&
            rank[std::size_t(candidate.triangle)] < rank[std::size_t(best.triangle)]);
}

/// Brute-force ray pick, fed the soup in consecutive slices (so that several searches can share
/// one pass over memory). Every triangle is tested with the kit, except those whose bounding
/// sphere the ray's line passes by far more than any rounding: the answer is that of testing
/// all. Ties as Beats.
class PickSearch
{
public:
    static constexpr std::size_t SLICE = 512;

    PickSearch(const Wm4::Vector3f& origin, const Wm4::Vector3f& direction)
        : ray(origin, direction),
          dx(direction.x),
          dy(direction.y),
          dz(direction.z),
          inverse(1.0 / (dx * dx + dy * dy + dz * dz))
    {
    }

    void Scan(const Soup& soup, std::size_t start, std::size_t n, const std::vector<int>& rank)
    {
        const double* cx = soup.sphereX.data() + start;
        const double* cy = soup.sphereY.data() + start;
        const double* cz = soup.sphereZ.data() + start;
        const double* reach2 = soup.sphereReach2.data() + start;
        const double ox = ray.Origin.x, oy = ray.Origin.y, oz = ray.Origin.z;
        unsigned char near[SLICE];
        for (std::size_t j = 0; j < n; ++j)
        {
            const double wx = cx[j] - ox, wy = cy[j] - oy, wz = cz[j] - oz;
            const double along = (wx * dx + wy * dy + wz * dz) * inverse;
            const double qx = wx - along * dx, qy = wy - along * dy, qz = wz - along * dz;
            near[j] = qx * qx + qy * qy + qz * qz <= reach2[j];
        }
        Answer candidate;
        for (std::size_t j = 0; j < n; ++j)
        {
            const std::size_t i = start + j;
            if (near[j] && RayHit(ray, soup.triangles[i], candidate))
            {
                candidate.triangle = soup.ids[i];
                if (Beats(candidate, best, rank))
                {
                    best = candidate;
                }
            }
        }
    }

    Answer best;

private:
    Wm4::Ray3f ray;
    double dx, dy, dz, inverse;
};

/// Brute-force nearest point, fed like PickSearch. Every triangle whose box could hold a point
/// as near as the best so far is tested with the kit; the box distance is a lower bound of the
/// triangle's distance and is given a wide margin for rounding, so the answer is that of testing
/// all. Distances that are not numbers are ignored. Ties as Beats.
class NearestSearch
{
public:
    static constexpr std::size_t SLICE = PickSearch::SLICE;

    explicit NearestSearch(const Wm4::Vector3f& query) : point(query) {}

    void Scan(const Soup& soup, std::size_t start, std::size_t n, const std::vector<int>& rank)
    {
        const double px = point.x, py = point.y, pz = point.z;
        const double *loX = soup.boxLow[0].data() + start, *hiX = soup.boxHigh[0].data() + start;
        const double *loY = soup.boxLow[1].data() + start, *hiY = soup.boxHigh[1].data() + start;
        const double *loZ = soup.boxLow[2].data() + start, *hiZ = soup.boxHigh[2].data() + start;
        double d2[SLICE];
        for (std::size_t j = 0; j < n; ++j)
        {
            const double x = std::max(std::max(loX[j] - px, px - hiX[j]), 0.0);
            const double y = std::max(std::max(loY[j] - py, py - hiY[j]), 0.0);
            const double z = std::max(std::max(loZ[j] - pz, pz - hiZ[j]), 0.0);
            d2[j] = x * x + y * y + z * z;
        }
        Answer candidate;
        for (std::size_t j = 0; j < n; ++j)
        {
            if (d2[j] * (1.0 - 1e-5) > bound2)
            {
                continue;
            }
            const std::size_t i = start + j;
            NearestOn(point, soup.triangles[i], candidate);
            candidate.triangle = soup.ids[i];
            if (candidate.distance == candidate.distance && Beats(candidate, best, rank))
            {
                best = candidate;
                bound2 = double(best.distance) * best.distance;
            }
        }
    }

    Answer best;

private:
    Wm4::Vector3f point;
    double bound2 = 1e300;
};

/// Runs a search over the whole soup.
template <typename Search>
Answer RunSearch(const Soup& soup, Search search, const std::vector<int>& rank)
{
    for (std::size_t start = 0; start < soup.triangles.size(); start += Search::SLICE)
    {
        search.Scan(soup, start, std::min(Search::SLICE, soup.triangles.size() - start), rank);
    }
    return search.best;
}

/// Unit vector of v, in single precision as a caller would make it.
inline Wm4::Vector3f Unit(const Wm4::Vector3f& v)
{
    return v * (1.0f / v.Length());
}

}  // namespace tree_test

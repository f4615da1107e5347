/*
 * Parses OBJ text token by token into a mesh and flattens the result into plain vectors that can
 * be compared. ReferenceReadOBJ collects normals and texture coordinates in local lists, and a
 * face looks them up by 1-based index, so it can only use lines above it. A face with unusable
 * indices is dropped and reading goes on, while text that does not parse ends the read and keeps
 * the mesh built so far. Capture runs a reader passed to it with std::cerr diverted, then walks
 * the mesh to fill an Outcome; two outcomes are compared with ==.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/GeometryHelpers.h"
#include "mesh/TriangleMesh.h"

// A plain OBJ reader through std::ifstream and operator>>, the behaviour the mesh's own fast
// reader must match value for value, and a record of everything a read leaves behind. Free of
// the test framework, so that the fuzz target can use it too.

namespace objref
{

/// Reads as the plain text-stream program would, with the stop message added.
inline bool ReferenceReadOBJ(TriangleMesh& mesh, const std::string& path, std::string& error)
{
    mesh.Clear(false);
    std::ifstream in(path);
    if (!in)
    {
        error = "Cannot open file " + path;
        std::cerr << error << std::endl;
        return false;
    }
    // A second, binary copy of the file serves only to count newlines, because operator>> skips
    // them unseen.
    std::ifstream whole(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(whole)),
                              std::istreambuf_iterator<char>());
    std::size_t counted = 0;
    int line = 1;
    auto lineAfterWord = [&]()
    {
        // The stream position stands just past the keyword, before its line end. For "v 0 0 0" and
        // then "f" on the next line it is 9 after the f, with one newline in bytes 0 to 8, so the
        // line is 2. As counted only moves forward, each byte is examined once.
        std::streamoff at = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        if (at < 0)
        {
            at = std::streamoff(content.size());
        }
        for (; counted < std::size_t(at); ++counted)
        {
            line += content[counted] == '\n' ? 1 : 0;
        }
        return line;
    };
    auto readIndex = [&](unsigned& index, bool& negative)
    {
        in >> std::ws;
        // Extraction into an unsigned accepts a minus sign and wraps, so -1 would arrive as
        // 4294967295 without an error. The sign must be noted before the number is read, and
        // blanks skipped first, or peek would see the blank.
        negative = negative || in.peek() == '-';
        return bool(in >> index);
    };

    std::vector<Wm4::Vector3f> normals;
    std::vector<Wm4::Vector2f> uvs;
    bool hasTexture = false;
    std::string word;
    std::string stop;
    int stopLine = 0;
    while (in)
    {
        if (!(in >> word))
        {
            break;
        }
        const int wordLine = lineAfterWord();
        if (word[0] == 'f')
        {
            unsigned v[3] = {};
            unsigned t[3] = {};
            unsigned n[3] = {};
            bool negative = false;
            bool slashed = true;
            auto readSeparator = [&]()
            {
                char separator = 0;
                if (!(in >> separator))
                {
                    return false;
                }
                // Any non-blank character passes as a separator; slashed only remembers whether
                // all of them were '/', for the hint in the stop message.
                slashed = slashed && separator == '/';
                return true;
            };
            // Without texture coordinates, 1//2 reads as index, separator, separator, index. In "f
            // 1 2 3" the 2 and 3 are taken as separators, so the normal index is then sought on
            // the next line; if a keyword stands there, the read stops with "expected a number"
            // and the hint.
            for (int c = 0; c < 3 && stop.empty(); ++c)
            {
                if (!readIndex(v[c], negative))
                {
                    stop = "expected a number";
                }
                else if (!readSeparator())
                {
                    stop = "expected a separator";
                }
                else if (hasTexture && !readIndex(t[c], negative))
                {
                    stop = "expected a number";
                }
                else if (!readSeparator())
                {
                    stop = "expected a separator";
                }
                else if (!readIndex(n[c], negative))
                {
                    stop = "expected a number";
                }
            }
            if (!stop.empty())
            {
                if (!slashed)
                {
                    stop += " (faces need normal indices: f v//vn or f v/vt/vn)";
                }
                // Extraction runs across line ends, so the failure may lie further down; the line
                // of the keyword is reported.
                stopLine = wordLine;
                break;
            }
            // Counted afresh for each face, since vertices may still follow. With 4 vertices so
            // far, indices 1 to 4 pass while 0 and 5 drop the face. All checks come before the
            // mesh is changed, and they keep the subtractions and list lookups below in range.
            const unsigned vertexCount = unsigned(mesh.GetVertexCount());
            bool skip = negative || v[0] == v[1] || v[1] == v[2] || v[0] == v[2];
            for (int c = 0; c < 3; ++c)
            {
                skip = skip || v[c] == 0 || v[c] > vertexCount || n[c] == 0 ||
                       n[c] > normals.size() || (hasTexture && (t[c] == 0 || t[c] > uvs.size()));
            }
            if (skip)
            {
                continue;
            }
            mesh.AppendTriangle(int(v[0]) - 1, int(v[1]) - 1, int(v[2]) - 1);
            for (int c = 0; c < 3; ++c)
            {
                // OBJ names a normal per face corner but the mesh takes it per vertex, so the
                // order of faces matters where they share a vertex.
                mesh.SetNormal(int(v[c]) - 1, normals[n[c] - 1]);
            }
            for (int c = 0; c < 3 && hasTexture; ++c)
            {
                mesh.SetVertexUV(int(v[c]) - 1, 0, uvs[t[c] - 1]);
            }
        }
        else if (word[0] == 'v')
        {
            float x = 0;
            float y = 0;
            float z = 0;
            // Two numbers are read before the second letter is looked at, so even an unknown v
            // word must be followed by two.
            if (!(in >> x >> y))
            {
                stop = "expected a number";
                stopLine = wordLine;
                break;
            }
            if (word.size() == 1 || word[1] == 'n')
            {
                if (!(in >> z))
                {
                    stop = "expected a number";
                    stopLine = wordLine;
                    break;
                }
                if (word.size() == 1)
                {
                    mesh.AppendVertex(Wm4::Vector3f(x, y, z), nullptr);
                }
                else
                {
                    Wm4::Vector3f normal(x, y, z);
                    Normalize(normal);
                    normals.push_back(normal);
                }
            }
            else if (word[1] == 't')
            {
                // The first vt line creates the UV set and changes how later faces are read: from
                // here on each corner needs a texture index.
                if (!hasTexture)
                {
                    mesh.AppendUVSet();
                    mesh.InitializeUVSet(0);
                    hasTexture = true;
                }
                uvs.push_back(Wm4::Vector2f(x, y));
            }
            else
            {
                std::cerr << "Got unknown OBJ command " << word << std::endl;
            }
        }
        else
        {
            char rest[1023];
            in.getline(rest, sizeof rest);
            // getline also fails at the end of the file when nothing follows the word, which is a
            // normal end; failing short of the end means the buffer was full.
            if (in.fail())
            {
                if (!in.eof())
                {
                    stop = "line longer than 1022 characters";
                    stopLine = wordLine;
                }
                break;
            }
        }
    }
    if (!stop.empty())
    {
        std::cerr << "Stopped reading " << path << " at line " << stopLine << ": " << stop
                  << std::endl;
    }
    // A stopped read still returns true and leaves error untouched; only a file that cannot be
    // opened gives false.
    return true;
}

/// Everything a read leaves behind, floats compared bit for bit.
struct Outcome
{
    bool result = false;
    std::string error;
    std::string stderrText;
    // Seven values per vertex: id, position, normal.
    std::vector<std::uint32_t> vertexBits;
    std::vector<int> triangleCorners;
    bool hasUVSet = false;
    // Three values per vertex that has coordinates: id, u, v.
    std::vector<std::uint32_t> uvBits;

    bool operator==(const Outcome& o) const
    {
        return result == o.result && error == o.error && stderrText == o.stderrText &&
               vertexBits == o.vertexBits && triangleCorners == o.triangleCorners &&
               hasUVSet == o.hasUVSet && uvBits == o.uvBits;
    }
};

inline std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    // Comparing floats with == would treat 0 and -0 as equal and a NaN as different from itself.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/// Runs read(mesh, path, error) and records the outcome, with what it wrote to std::cerr; mesh
/// keeps what was read.
template <typename Read>
Outcome Capture(const std::string& path, Read read, TriangleMesh& mesh)
{
    Outcome outcome;
    {
        std::ostringstream captured;
        std::streambuf* const saved = std::cerr.rdbuf(captured.rdbuf());
        outcome.result = read(mesh, path, outcome.error);
        // Must happen before captured is destroyed, or std::cerr would keep a dangling buffer.
        std::cerr.rdbuf(saved);
        outcome.stderrText = captured.str();
    }
    for (VertexIterator it = mesh.BeginVertices(), end = mesh.EndVertices(); it != end; ++it)
    {
        Wm4::Vector3f p;
        Wm4::Vector3f n;
        mesh.GetVertex(*it, p, &n);
        outcome.vertexBits.push_back(std::uint32_t(*it));
        for (float value : {p.X(), p.Y(), p.Z(), n.X(), n.Y(), n.Z()})
        {
            outcome.vertexBits.push_back(Bits(value));
        }
        Wm4::Vector2f uv;
        if (mesh.HasUVSet(0) && mesh.GetVertexUV(*it, 0, uv))
        {
            outcome.uvBits.push_back(std::uint32_t(*it));
            outcome.uvBits.push_back(Bits(uv.X()));
            outcome.uvBits.push_back(Bits(uv.Y()));
        }
    }
    for (TriangleIterator it = mesh.BeginTriangles(), end = mesh.EndTriangles(); it != end; ++it)
    {
        int corners[3];
        mesh.GetTriangle(*it, corners);
        outcome.triangleCorners.insert(outcome.triangleCorners.end(), corners, corners + 3);
    }
    outcome.hasUVSet = mesh.HasUVSet(0);
    return outcome;
}

/// Capture on a fresh mesh.
template <typename Read>
Outcome Capture(const std::string& path, Read read)
{
    TriangleMesh mesh;
    return Capture(path, read, mesh);
}

}  // namespace objref

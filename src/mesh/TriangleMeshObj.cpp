#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "geometry/GeometryHelpers.h"
#include "mesh/ObjTextReader.h"
#include "mesh/ReplacingFile.h"
#include "mesh/TriangleMesh.h"

namespace
{

/// Characters that a skipped line may hold after its command word.
constexpr std::size_t SKIPPED_LINE_LIMIT = 1022;

/// Added to the stop reason when a face stops in a form without normal indices.
const char* const NORMAL_INDEX_HINT = " (faces need normal indices: f v//vn or f v/vt/vn)";

/// How reading the corners of a face went.
enum class FaceResult
{
    READ,
    BAD_NUMBER,
    BAD_SEPARATOR
};

// One face corner as the file gives it: indices count from 1, and a texture of 0 means none was
// read. The flag covers all of the corner's indices together.
struct Corner
{
    std::uint32_t vertex = 0;
    std::uint32_t texture = 0;
    std::uint32_t normal = 0;
    bool negative = false;
};

/// Reads one index; a minus sign makes it count as out of range.
bool ReadCornerIndex(ObjTextReader& reader, std::uint32_t& index, bool& negative)
{
    bool minus = false;
    if (!reader.ReadIndex(index, &minus))
    {
        return false;
    }
    // The flag is only ever raised, so a minus on the vertex index survives a later index without
    // one.
    negative = negative || minus;
    return true;
}

/// Reads the three corners; slashed tells whether every separator read was a '/'.
FaceResult ReadCorners(ObjTextReader& reader, bool withTexture, Corner (&corners)[3], bool& slashed)
{
    slashed = true;
    auto separator = [&reader, &slashed]()
    {
        char c = 0;
        if (!reader.ReadSeparator(&c))
        {
            return false;
        }
        slashed = slashed && c == '/';
        return true;
    };
    for (Corner& corner : corners)
    {
        if (!ReadCornerIndex(reader, corner.vertex, corner.negative))
        {
            return FaceResult::BAD_NUMBER;
        }
        if (!separator())
        {
            return FaceResult::BAD_SEPARATOR;
        }
        if (withTexture && !ReadCornerIndex(reader, corner.texture, corner.negative))
        {
            return FaceResult::BAD_NUMBER;
        }
        if (!separator())
        {
            return FaceResult::BAD_SEPARATOR;
        }
        if (!ReadCornerIndex(reader, corner.normal, corner.negative))
        {
            return FaceResult::BAD_NUMBER;
        }
    }
    return FaceResult::READ;
}

/// The system's text for an error number; a generic one when there is none.
std::string Reason(int number)
{
    return number != 0 ? std::string(std::strerror(number)) : std::string("unknown error");
}

// Tests a 1-based index against the entries read so far. With a count of 3, indices 1 to 3 pass,
// while 0 and 4 fail; refusing 0 also keeps the later index - 1 from wrapping round.
bool InRange(std::uint32_t index, std::size_t count)
{
    return index != 0 && index <= count;
}

/// Buffered output through a C file that remembers the first failed write.
class ObjTextWriter
{
public:
    // There is no destructor to flush or close, so the owner must call Close or the buffered text
    // is lost.
    explicit ObjTextWriter(std::FILE* target) : file(target) { buffer.reserve(CAPACITY); }
    ObjTextWriter(const ObjTextWriter&) = delete;
    ObjTextWriter& operator=(const ObjTextWriter&) = delete;

    void Text(const char* text, std::size_t length)
    {
        // Flushing before the append keeps the buffer within its reserved capacity, unless a
        // single piece is longer than that.
        Make(length);
        buffer.append(text, length);
    }
    template <std::size_t N>
    void Text(const char (&text)[N])
    {
        // N counts the literal's terminating zero, which must not reach the file.
        Text(text, N - 1);
    }
    /// The shortest text that reads back as the same float (0.5 stays 0.5, 1234567 is written
    /// whole rather than rounded to 6 digits).
    void Float(float value)
    {
        char digits[32];
        const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
        Text(digits, std::size_t(result.ptr - digits));
    }
    /// The coordinates separated by single spaces.
    void Floats(float x, float y)
    {
        Float(x);
        Text(" ");
        Float(y);
    }
    void Floats(float x, float y, float z)
    {
        Floats(x, y);
        Text(" ");
        Float(z);
    }
    void Number(unsigned value)
    {
        char digits[16];
        const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, value);
        Text(digits, std::size_t(result.ptr - digits));
    }

    /// Hands what is buffered to the file. The error number of the first failed write, 0 when
    /// every byte reached the file's stream.
    int Finish()
    {
        Flush();
        return failure;
    }

private:
    static constexpr std::size_t CAPACITY = 1 << 16;

    void Make(std::size_t length)
    {
        if (buffer.size() + length > CAPACITY)
        {
            Flush();
        }
    }
    void Flush()
    {
        // After a failed write nothing more is tried: the file is already incomplete.
        if (failure == 0 && !buffer.empty())
        {
            // Cleared so that a number left by some earlier call is not reported for this write.
            // If the write sets none, EIO still marks the failure.
            errno = 0;
            if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            {
                failure = errno != 0 ? errno : EIO;
            }
        }
        // Emptied after a failure too, so later text cannot pile up in memory.
        buffer.clear();
    }

    std::FILE* file;
    std::string buffer;
    int failure = 0;
};

}  // namespace

bool TriangleMesh::ReadOBJ(const std::string& path, std::string& error, int* faceCount,
                           std::string* stopMessage)
{
    return ReadOBJ(path, error, ObjTextReader::DEFAULT_CAPACITY, faceCount, stopMessage);
}

bool TriangleMesh::ReadOBJ(const std::string& path, std::string& error, std::size_t chunkSize,
                           int* faceCount, std::string* stopMessage)
{
    Clear(false);
    if (stopMessage != nullptr)
    {
        stopMessage->clear();
    }
    ObjTextReader reader(chunkSize);
    if (!reader.Open(path))
    {
        error = "Cannot open file " + path;
        if (reader.Failure() == EISDIR)
        {
            error += ": " + Reason(EISDIR);
        }
        std::cerr << error << std::endl;
        return false;
    }

    std::vector<Wm4::Vector3f> normals;
    std::vector<Wm4::Vector2f> textureCoordinates;
    bool hasTexture = false;
    std::size_t vertexCount = 0;
    std::string word;
    std::string stopReason;
    int stopLine = 0;
    int faces = 0;
    while (reader.ReadWord(word))
    {
        const int line = reader.Line();
        if (word[0] == 'f')
        {
            Corner corners[3];
            bool slashed = true;
            const FaceResult result = ReadCorners(reader, hasTexture, corners, slashed);
            if (result != FaceResult::READ)
            {
                stopReason =
                    result == FaceResult::BAD_NUMBER ? "expected a number" : "expected a separator";
                if (!slashed)
                {
                    // A separator that is not '/' was a number or the next line's word: the face
                    // is plain "f 1 2 3" or "f 1/1 2/2 3/3", which carries no normal index.
                    stopReason += NORMAL_INDEX_HINT;
                }
                stopLine = line;
                break;
            }
            ++faces;
            bool valid = true;
            for (const Corner& corner : corners)
            {
                valid = valid && !corner.negative && InRange(corner.vertex, vertexCount) &&
                        InRange(corner.normal, normals.size()) &&
                        (!hasTexture || InRange(corner.texture, textureCoordinates.size()));
            }
            valid = valid && corners[0].vertex != corners[1].vertex &&
                    corners[1].vertex != corners[2].vertex &&
                    corners[0].vertex != corners[2].vertex;
            if (!valid)
            {
                continue;
            }
            AppendTriangle(int(corners[0].vertex - 1), int(corners[1].vertex - 1),
                           int(corners[2].vertex - 1));
            for (const Corner& corner : corners)
            {
                SetNormal(int(corner.vertex - 1), normals[corner.normal - 1]);
            }
            if (hasTexture)
            {
                for (const Corner& corner : corners)
                {
                    SetVertexUV(int(corner.vertex - 1), 0, textureCoordinates[corner.texture - 1]);
                }
            }
        }
        else if (word[0] == 'v')
        {
            float x = 0.0f;
            float y = 0.0f;
            float z = 0.0f;
            const bool isPair = word.size() > 1 && word[1] != 'n';
            if (!reader.ReadFloat(x) || !reader.ReadFloat(y) || (!isPair && !reader.ReadFloat(z)))
            {
                // A v or vn line without its third number adds nothing either.
                stopReason = "expected a number";
                stopLine = line;
                break;
            }
            if (word.size() == 1)
            {
                AppendVertex(Wm4::Vector3f(x, y, z), nullptr);
                ++vertexCount;
            }
            else if (word[1] == 'n')
            {
                Wm4::Vector3f normal(x, y, z);
                Normalize(normal);
                normals.push_back(normal);
            }
            else if (word[1] == 't')
            {
                if (!hasTexture)
                {
                    AppendUVSet();
                    InitializeUVSet(0);
                    hasTexture = true;
                }
                textureCoordinates.push_back(Wm4::Vector2f(x, y));
            }
            else
            {
                std::cerr << "Got unknown OBJ command " << word << std::endl;
            }
        }
        else if (!reader.SkipLine(SKIPPED_LINE_LIMIT))
        {
            stopReason = "line longer than 1022 characters";
            stopLine = line;
            break;
        }
    }
    if (reader.Failure() != 0)
    {
        // What looked like the end of the file was a failed read; whatever stop it caused, the
        // failure is the reason.
        if (stopReason.empty())
        {
            stopLine = reader.Line();
        }
        stopReason = "read failed: " + Reason(reader.Failure());
    }
    if (!stopReason.empty())
    {
        // The result stays true with what was read kept, so say why the mesh may be partial.
        const std::string message = "Stopped reading " + path + " at line " +
                                    std::to_string(stopLine) + ": " + stopReason + "\n";
        std::cerr << message << std::flush;
        if (stopMessage != nullptr)
        {
            *stopMessage = message;
        }
    }
    if (faceCount != nullptr)
    {
        *faceCount = faces;
    }
    return true;
}

bool TriangleMesh::WriteOBJ(const std::string& path, std::string& error) const
{
    ReplacingFile target;
    int failure = 0;
    if (!target.Open(path, failure))
    {
        error = "Cannot open file " + path + " for writing: " + Reason(failure);
        std::cerr << error << std::endl;
        return false;
    }
    ObjTextWriter out(target.File());
    const bool withTexture = HasUVSet(0);
    std::vector<int> outputNumber(std::size_t(GetMaxVertexID()), InvalidID);
    int next = 0;
    for (VertexCursor it = vertices.Begin(); !it.AtEnd(); it.Next())
    {
        const int vertex = it.Id();
        outputNumber[std::size_t(vertex)] = next++;
        const VertexRecord& record = *it.current;
        out.Text("v ");
        out.Floats(record.position.X(), record.position.Y(), record.position.Z());
        out.Text("\nvn ");
        out.Floats(record.normal.X(), record.normal.Y(), record.normal.Z());
        out.Text("\n");
        if (withTexture)
        {
            Wm4::Vector2f uv;
            if (GetVertexUV(vertex, 0, uv))
            {
                out.Text("vt ");
                out.Floats(uv.X(), uv.Y());
                out.Text("\n");
            }
            else
            {
                out.Text("vt -5 -5\n");
            }
        }
    }
    for (TriangleCursor it = triangles.Begin(); !it.AtEnd(); it.Next())
    {
        const TriangleRecord& record = *it.current;
        out.Text("f");
        for (int corner : record.corners)
        {
            const unsigned number = unsigned(outputNumber[std::size_t(corner)]) + 1;
            out.Text(" ");
            out.Number(number);
            if (withTexture)
            {
                out.Text("/");
                out.Number(number);
                out.Text("/");
            }
            else
            {
                out.Text("//");
            }
            out.Number(number);
        }
        out.Text("\n");
    }
    failure = target.Close(out.Finish());
    if (failure != 0)
    {
        // The file that was there is kept, unless it had to be written in place.
        error = "Cannot write file " + path + ": " + Reason(failure);
        std::cerr << error << std::endl;
        return false;
    }
    error = "no error";
    return true;
}

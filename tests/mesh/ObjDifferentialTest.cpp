/*
 * Generates random texts from fixed seeds and requires two readers to agree on each one.
 * TriangleMesh::ReadOBJ reads a text from disk at once and again in tiny chunks, ReferenceReadOBJ
 * reads the same file, and the resulting Outcome values are compared for equality. TextMaker keeps
 * one random generator and running line counts across its calls, so adding, removing or reordering
 * calls changes every text made afterwards. The last test works one level lower: it steps
 * ObjTextReader and an input stream through the same random extractions and compares value,
 * success and line number after each step.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/ObjTextReader.h"
#include "mesh/TriangleMesh.h"
#include "support/ObjReference.h"
#include "support/TestFiles.h"

// The fast reader is judged against a plain one that reads through std::ifstream and
// operator>>, over many generated and mutated texts.

namespace
{

using objref::Bits;
using objref::Capture;
using objref::Outcome;
using objref::ReferenceReadOBJ;
using testfiles::WriteText;

std::string MakeTempDir()
{
    return testfiles::MakeTempDir("objdiff");
}

// Gives no chunk size, so ReadOBJ uses its default; FastInChunks differs only in passing one.
Outcome Fast(const std::string& path)
{
    return Capture(path, [](TriangleMesh& mesh, const std::string& p, std::string& error)
                   { return mesh.ReadOBJ(p, error); });
}

/// The fast reader taking the file a few bytes at a time.
Outcome FastInChunks(const std::string& path, std::size_t chunkSize)
{
    return Capture(path, [chunkSize](TriangleMesh& mesh, const std::string& p, std::string& error)
                   { return mesh.ReadOBJ(p, error, chunkSize); });
}

// Goes through the same Capture as the fast reader, so that both outcomes are gathered alike and a
// difference can only come from the reading.
Outcome Reference(const std::string& path)
{
    return Capture(path, [](TriangleMesh& mesh, const std::string& p, std::string& error)
                   { return ReferenceReadOBJ(mesh, p, error); });
}

/// Texts built from the pieces that matter to the reader: every command kind, numbers the stream
/// reads and rejects, both face forms with good and bad indices, odd whitespace and long lines.
/// Each text has its own rate of odd pieces, so that some are read to the end and some stop.
class TextMaker
{
public:
    explicit TextMaker(std::uint32_t seed) : random(seed) {}

    // Ends each line with "\n", or at times with "\r\n" or a lone space. The space puts the next
    // command on the same line, as in "v 1 2 3 f 1//1 2//1 3//1".
    std::string Text()
    {
        static const int rates[] = {0, 1, 3, 10, 30};
        // One rate holds for the whole text. At 0 no odd piece is drawn at all; at 30 nearly every
        // line holds one, so reading tends to stop early.
        oddPercent = rates[Pick(5)];
        // Indices count from the start of a text, so counts left from the text before would make
        // in-range indices point past the end.
        vertices = 0;
        normals = 0;
        uvs = 0;
        std::string text;
        const int lines = Pick(60) + 1;
        for (int i = 0; i < lines; ++i)
        {
            text += Line();
            text += Odd() && Pick(3) == 0 ? (Pick(2) == 0 ? " " : "\r\n") : "\n";
        }
        // A third of the texts lose their last byte, which leaves most of those without a final
        // line end. At least one line was added, so there is a byte to remove.
        if (Pick(3) == 0)
        {
            text.pop_back();
        }
        return text;
    }

    /// A valid text with a few bytes inserted, removed or replaced.
    std::string Mutated()
    {
        std::string text;
        // Three to eight vertices. Corners are drawn independently, so a face may name one vertex
        // twice, which makes it a face to be skipped rather than a reason to stop.
        const int count = Pick(6) + 3;
        const bool texture = Pick(2) == 0;
        for (int i = 0; i < count; ++i)
        {
            text += "v " + ValidFloat() + " " + ValidFloat() + " " + ValidFloat() + "\nvn 0 0 1\n";
            if (texture)
            {
                text += "vt 0.5 0.25\n";
            }
        }
        for (int i = 0; i < 6; ++i)
        {
            text += "f";
            for (int c = 0; c < 3; ++c)
            {
                const std::string v = std::to_string(Pick(count) + 1);
                // One number serves for all the indices of a corner, since each round above adds
                // one line of every kind in use: "3/3/3" with texture, "3//3" without.
                text += " " + v + (texture ? "/" + v + "/" : "//") + v;
            }
            text += "\n";
        }
        const char alphabet[] = "0123456789 /\n\r\t.-+eEvntf#x\0";
        const int edits = Pick(3) + 1;
        // Each edit works on the result of the one before. The check for an empty text keeps Pick
        // from getting a count of zero.
        for (int i = 0; i < edits && !text.empty(); ++i)
        {
            const std::size_t at = std::size_t(Pick(int(text.size())));
            // sizeof also counts the terminator of the literal, so a zero byte has two chances
            // among the 28 entries.
            const char c = alphabet[Pick(sizeof alphabet)];
            switch (Pick(3))
            {
                case 0:
                    text.insert(at, 1, c);
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text[at] = c;
                    break;
            }
        }
        return text;
    }

    // Odd pieces are not all bad numbers. 3.4028235e38 still rounds to the largest float while
    // 3.4028236e38 rounds beyond it, and "1/2" yields 1 and leaves "/2" for the next extraction.
    std::string Float()
    {
        static const char* const pieces[] = {"0",
                                             "1",
                                             "-1",
                                             "0.5",
                                             "-2.25",
                                             "1e5",
                                             "1.5e-3",
                                             "2E+2",
                                             "+3",
                                             ".5",
                                             "5.",
                                             "+.5",
                                             "-.5",
                                             "007",
                                             "00.25",
                                             "1e-50",
                                             "-1e-50",
                                             "1e-40",
                                             "1e39",
                                             "-1e39",
                                             "3.4028235e38",
                                             "3.4028236e38",
                                             "1.5e",
                                             "1e+",
                                             "e5",
                                             ".",
                                             "-",
                                             "+",
                                             "--1",
                                             "1.2.3",
                                             "1e5e3",
                                             "1e-5-3",
                                             "nan",
                                             "inf",
                                             "-inf",
                                             "0x1p3",
                                             "0x",
                                             "1,5",
                                             "1/2",
                                             "1e0000000000000000000000002",
                                             "000000000000000000000000000000000001.5",
                                             "123456789012345678901234567890",
                                             "0.000000000000000000000000000000000000001"};
        if (!Odd())
        {
            return ValidFloat();
        }
        return pieces[Pick(sizeof pieces / sizeof pieces[0])];
    }

    // Does not depend on the odd rate, so tests can call it for text that must be readable. One to
    // nine digits of precision, a quarter in scientific form, vary the length and shape of the
    // number.
    std::string ValidFloat()
    {
        std::uniform_real_distribution<float> value(-10.0f, 10.0f);
        std::ostringstream out;
        out.precision(Pick(9) + 1);
        if (Pick(4) == 0)
        {
            out << std::scientific;
        }
        out << value(random);
        return out.str();
    }

private:
    // Gives 0 to count - 1. The count must be above zero, because it is the divisor.
    int Pick(int count) { return int(random() % std::uint32_t(count)); }
    // Uses up one random number even when the rate is 0.
    bool Odd() { return Pick(100) < oddPercent; }

    /// Mostly an index in range of what was read, sometimes one just past it or an odd one.
    std::string Index(int count)
    {
        // 4294967295 is the largest 32-bit value and 4294967296 the first that does not fit.
        // -4294967295 wraps to 1 in 32 bits, so only its sign tells it from a good index.
        static const char* const odd[] = {"0",           "-1",         "-0",         "+2",
                                          "007",         "4294967295", "4294967296", "-4294967295",
                                          "99999999999", "0x1",        "a",          "1.5"};
        if (Odd())
        {
            return Pick(3) == 0 ? std::to_string(count + 1) : odd[Pick(sizeof odd / sizeof odd[0])];
        }
        // Indices start at 1. With nothing written yet this gives 1, which is out of range and so
        // tests a face that comes before its vertices.
        return std::to_string(Pick(count > 0 ? count : 1) + 1);
    }

    std::string Space()
    {
        // The line end here splits an item's numbers over two lines, which the readers must accept
        // as whitespace while still counting the line.
        static const char* const spaces[] = {" ", "\t", "  ", "\v", "\f", "\r", "\n"};
        return Odd() ? spaces[Pick(sizeof spaces / sizeof spaces[0])] : " ";
    }

    std::string Separator()
    {
        static const char* const separators[] = {"x", "\0", " /", "\n/", "-"};
        if (!Odd())
        {
            return "/";
        }
        const int which = Pick(sizeof separators / sizeof separators[0]);
        // A string made from the "\0" entry would be empty, so the zero byte is built with an
        // explicit length.
        return which == 1 ? std::string(1, '\0') : separators[which];
    }

    std::string Corner()
    {
        // Once a vt line has been read, faces are expected to carry texture indices, so the form
        // follows the uvs count. An odd draw picks either form, and a wrong one can stop the
        // reading.
        const bool withTexture = Odd() ? Pick(2) == 0 : uvs > 0;
        std::string corner = Index(vertices);
        if (withTexture)
        {
            corner += Separator() + Index(uvs) + Separator() + Index(normals);
        }
        else
        {
            corner += Separator() + Separator() + Index(normals);
        }
        return corner;
    }

    // Out of 16 draws, 5 give v lines, 4 faces, 2 vn lines and 1 a vt line; the other 4 give
    // comments, other words, groups and blank lines. A count goes up before its numbers are made,
    // whether or not they turn out readable.
    std::string Line()
    {
        switch (Pick(16))
        {
            case 0:
            case 1:
            case 2:
            case 3:
                ++vertices;
                return "v" + Space() + Float() + Space() + Float() + Space() + Float() +
                       (Pick(5) == 0 ? " " + Float() : "");
            case 4:
            case 5:
                ++normals;
                return "vn " + Float() + " " + Float() + " " + Float();
            case 6:
                ++uvs;
                return "vt " + Float() + Space() + Float() + (Pick(3) == 0 ? " 0" : "");
            case 7:
            case 8:
            case 9:
            case 10:
            {
                std::string face = "f";
                const int corners = Pick(5) == 0 ? 4 : 3;
                for (int c = 0; c < corners; ++c)
                {
                    face += Space() + Corner();
                }
                return face;
            }
            case 11:
            {
                // Without an odd draw only the first three lengths are used. The others lie around
                // 1022, the longest rest of a line that ReadOBJ skips without stopping, and far
                // above it.
                static const int lengths[] = {0, 5, 1021, 1022, 1023, 1024, 5000};
                return "#" + std::string(std::size_t(lengths[Odd() ? Pick(7) : Pick(3)]), 'c');
            }
            case 12:
            {
                static const char* const words[] = {"vp", "vx", "vertex", "v\0", "fo",  "g",
                                                    "o",  "s",  "usemtl", "1",   "4//4"};
                const int which = Pick(sizeof words / sizeof words[0]);
                // The explicit length of 2 keeps the zero byte, which a plain C string would drop,
                // leaving an ordinary "v".
                std::string word = which == 3 ? std::string("v\0", 2) : words[which];
                if (which == 4 && !Odd())
                {
                    word = "g";
                }
                return word + " " + Float() + " " + Float() + " " + Float();
            }
            case 13:
                return Odd() ? std::string(1, '\0') + " nul" : "g part";
            case 14:
                return Space();
            default:
                ++vertices;
                return "v " + Float() + " " + Float() + " " + Float();
        }
    }

    std::mt19937 random;
    // Stays 0 until Text sets it, so a maker that has made no text yet draws no odd pieces.
    int oddPercent = 0;
    // Lines written to the current text, not lines a reader accepted: a v line joined to the one
    // before by a space is counted here but skipped in reading.
    int vertices = 0;
    int normals = 0;
    int uvs = 0;
};

TEST(ObjDifferentialTest, GeneratedTextsReadAsThePlainStreamReaderReadsThem)
{
    const std::string dir = MakeTempDir();
    TextMaker maker(1109);
    int differences = 0;
    int stopped = 0;
    std::size_t triangles = 0;
    int compared = 0;
    // Ends after five differing texts, so that one broken rule does not fill the log with hundreds
    // of them.
    for (int i = 0; i < 1500 && differences < 5; ++i)
    {
        const std::string text = i % 3 == 2 ? maker.Mutated() : maker.Text();
        // Ten names are used in turn. Overwriting is fine because all three reads of a text finish
        // before the next is written.
        const std::string path = dir + "/text" + std::to_string(i % 10) + ".obj";
        WriteText(path, text);
        const Outcome fast = Fast(path);
        const Outcome reference = Reference(path);
        // The same text again through chunks of 1 to 40 bytes, so that items cross refills.
        const std::size_t chunkSize = std::size_t(1 + (i * 7) % 40);
        // 7 and 40 share no factor, so any 40 texts in a row go through all the sizes: text 0 uses
        // 1 byte, text 5 uses 36 and text 6 uses 3.
        const Outcome chunked = FastInChunks(path, chunkSize);
        stopped += fast.stderrText.find("Stopped") != std::string::npos ? 1 : 0;
        triangles += fast.triangleCorners.size() / 3;
        compared += int(fast.vertexBits.size() / 7);
        // Both fast runs are held against the reference, so a fault that shows only at a refill is
        // caught even when reading at once is right.
        if (!(fast == reference) || !(chunked == reference))
        {
            ++differences;
            const std::string how = fast == reference
                                        ? "in chunks of " + std::to_string(chunkSize) + " bytes"
                                        : "at once";
            ADD_FAILURE() << "text " << i << " read " << how << " differs:\n"
                          << text << "\n-- fast stderr:\n"
                          << (fast == reference ? chunked : fast).stderrText
                          << "-- reference stderr:\n"
                          << reference.stderrText;
        }
    }
    // The texts must reach the interesting paths: some read to the end, some stop, faces apply.
    EXPECT_GT(stopped, 300);
    // Both bounds matter: if nearly all texts stopped, or nearly none, equal outcomes would prove
    // little. After a change to TextMaker these may need a new look. They can also fail when the
    // loop above ends early.
    EXPECT_LT(stopped, 1200);
    EXPECT_GT(triangles, 1000u);
    EXPECT_GT(compared, 5000);
}

// A text far larger than the reader's buffer, so that items straddle every refill.
TEST(ObjDifferentialTest, LargeTextAcrossBufferRefills)
{
    const std::string dir = MakeTempDir();
    TextMaker maker(7);
    std::string text;
    while (text.size() < 400000)
    {
        // A round takes a little over 750 bytes, so there are some 500 of them. The second face
        // has spaces around its separators and a line end inside a corner. Faces of the first two
        // rounds name vertices not read yet and are skipped.
        text += "v " + maker.ValidFloat() + " 0.25 -1.5e-2\nvn 0 1 0\n#" + std::string(700, 'c') +
                "\nf 1//1 2//1 3//1\nf 1 // 1 2\n//1 3//1\n";
    }
    const std::string path = dir + "/large.obj";
    WriteText(path, text);
    EXPECT_TRUE(Fast(path) == Reference(path));
}

TEST(ObjDifferentialTest, SharedMeshReadsAsThePlainStreamReaderReadsIt)
{
    const std::string path = std::string(TEST_DATA_DIR) + "/meshes/elephant-with-holes.obj";
    EXPECT_TRUE(Fast(path) == Reference(path));
}

TEST(ObjDifferentialTest, MissingFile)
{
    // Nothing is written to the new folder, so both readers must fail to open the file in the same
    // way.
    const std::string path = MakeTempDir() + "/missing.obj";
    EXPECT_TRUE(Fast(path) == Reference(path));
}

// The tokenizer alone, with buffers of a few bytes, against an istringstream doing the same
// extractions.
TEST(ObjTextReaderTest, ItemsMatchStreamExtractionWithTinyBuffers)
{
    const std::string dir = MakeTempDir();
    TextMaker maker(42);
    // The steps have a generator of their own, so changing them leaves the texts as they are.
    std::mt19937 random(4242);
    const std::size_t capacities[] = {1, 2, 3, 7, 64};
    for (int i = 0; i < 400; ++i)
    {
        const std::string text = i % 2 == 0 ? maker.Text() : maker.Mutated();
        const std::string path = dir + "/tokens.obj";
        WriteText(path, text);
        // Texts alternate between two kinds and capacities repeat every five, so both kinds meet
        // each capacity.
        const std::size_t capacity = capacities[i % 5];
        SCOPED_TRACE("text " + std::to_string(i) + ", capacity " + std::to_string(capacity));
        ObjTextReader reader(capacity);
        ASSERT_TRUE(reader.Open(path));
        std::istringstream in(text);
        for (int step = 0; step < 200; ++step)
        {
            bool expected = false;
            bool got = false;
            switch (random() % 5)
            {
                case 0:
                {
                    std::string a;
                    std::string b;
                    expected = bool(in >> a);
                    got = reader.ReadWord(b);
                    // Values are compared only when both sides succeeded; success on one side
                    // alone is caught after the switch.
                    if (expected && got)
                    {
                        ASSERT_EQ(a, b);
                    }
                    break;
                }
                case 1:
                {
                    float a = 0;
                    float b = 0;
                    expected = bool(in >> a);
                    got = reader.ReadFloat(b);
                    if (expected && got)
                    {
                        // Comparing bits tells -0 from 0, which == would call equal.
                        ASSERT_EQ(Bits(a), Bits(b));
                    }
                    break;
                }
                case 2:
                {
                    unsigned a = 0;
                    std::uint32_t b = 0;
                    bool negative = false;
                    in >> std::ws;
                    // The sign has to be looked at before the extraction, because the unsigned
                    // result no longer shows it: "-4294967295" reads as 1.
                    const bool minus = in.peek() == '-';
                    expected = bool(in >> a);
                    got = reader.ReadIndex(b, &negative);
                    if (expected && got)
                    {
                        ASSERT_EQ(a, b);
                        ASSERT_EQ(minus, negative);
                    }
                    break;
                }
                case 3:
                {
                    char a = 0;
                    char b = 0;
                    expected = bool(in >> a);
                    got = reader.ReadSeparator(&b);
                    if (expected && got)
                    {
                        ASSERT_EQ(a, b);
                    }
                    break;
                }
                default:
                {
                    const std::size_t limit = random() % 2 == 0 ? 1022 : 4;
                    // getline needs one place for the terminator. With a limit of 4 a line of four
                    // characters passes, and one of five sets the fail bit.
                    std::vector<char> rest(limit + 1);
                    in.getline(rest.data(), std::streamsize(rest.size()));
                    expected = !in.fail() || in.eof();
                    got = reader.SkipLine(limit);
                    if (in.fail() && in.eof())
                    {
                        // The stream fails on an empty last line; both are at the end.
                        expected = got;
                    }
                    break;
                }
            }
            ASSERT_EQ(expected, got) << "step " << step;
            if (!expected)
            {
                // A failed stream extracts nothing more, so the two sides can no longer be
                // compared and the text is done.
                break;
            }
            // Asks the buffer rather than calling tellg, which reports -1 once a successful read
            // has touched the end of the text.
            const std::streamoff at = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
            const int line =
                1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
            // The expected line is 1 plus the line ends consumed, so the reader must not count
            // those that are only waiting in its buffer. After both words of "v\n1" it must say 2.
            ASSERT_EQ(reader.Line(), line) << "step " << step;
        }
    }
}

}  // namespace

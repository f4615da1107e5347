#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// Reads an OBJ text item by item the way formatted extraction from a text file stream in the
/// "C" locale reads it: before each item, whitespace (space, tab, line feed, vertical tab, form
/// feed, carriage return) is skipped; a number takes the characters that stream extraction would
/// take and fails where it would fail. The file is read in buffered chunks; every operation is
/// linear in the characters it consumes.
class ObjTextReader
{
public:
    /// Bytes read from the file at a time unless a capacity is given.
    static constexpr std::size_t DEFAULT_CAPACITY = 65536;

    /// capacity: bytes read from the file at a time (at least 1); the buffer grows only for an
    /// item longer than that.
    explicit ObjTextReader(std::size_t capacity = DEFAULT_CAPACITY);
    ~ObjTextReader();
    ObjTextReader(const ObjTextReader&) = delete;
    ObjTextReader& operator=(const ObjTextReader&) = delete;

    /// Opens the file for reading; false when it cannot be opened or is a folder (Failure then
    /// gives EISDIR).
    bool Open(const std::string& path);

    /// A run of non-whitespace characters (NUL included); false at the end of the input.
    bool ReadWord(std::string& word);
    /// As `stream >> float`: an optional sign, digits with at most one decimal point, and an
    /// exponent only after a digit. False when no number can be made of the characters taken, or
    /// when it overflows; an underflow gives zero or a subnormal value.
    bool ReadFloat(float& value);
    /// As `stream >> unsigned int`: an optional sign and decimal digits; a minus sign negates in
    /// unsigned arithmetic (wraps), and *negative tells whether there was one. False without a
    /// digit or above 4294967295.
    bool ReadIndex(std::uint32_t& value, bool* negative);
    /// As `stream >> char`: any one non-whitespace character, which *separator receives when
    /// given; false at the end of the input.
    bool ReadSeparator(char* separator = nullptr);
    /// Skips the rest of the line and its line feed, as `getline` into a buffer of limit + 1
    /// characters: false when more than limit characters stand before the line end.
    bool SkipLine(std::size_t limit);

    /// 1 + the number of line feeds consumed so far.
    int Line() const { return line; }
    /// The error number of a failed open, or of a failed read after which the input counts as
    /// ended; 0 when neither happened.
    int Failure() const { return failure; }

private:
    /// Makes at least count bytes from the read position available unless the file ends first;
    /// returns whether they are.
    bool Fill(std::size_t count);
    /// The byte at offset from the read position, or -1 past the end of the input.
    int At(std::size_t offset)
    {
        if (position + offset < limitEnd || Fill(offset + 1))
        {
            return static_cast<unsigned char>(buffer[position + offset]);
        }
        return -1;
    }
    /// Skips whitespace; false at the end of the input.
    bool SkipSpace();

    std::FILE* file = nullptr;
    std::vector<char> buffer;
    std::size_t chunk;
    std::size_t position = 0;
    std::size_t limitEnd = 0;
    bool atFileEnd = false;
    int line = 1;
    int failure = 0;
};

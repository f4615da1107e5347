/*
 * Reads items from a text file through one buffer, in which position marks the next unread byte
 * and limitEnd the end of the bytes read. Open must come first; it resets this state, and the read
 * methods then pull in bytes on demand through Fill, directly or by way of At. Words, numbers and
 * separators begin with SkipSpace, which counts the line feeds it passes, while SkipLine counts
 * the one it ends on. A number that fails has still consumed its characters.
 */
#include "mesh/ObjTextReader.h"

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The -1 that At gives at the end of the input is no digit, so digit loops end there by
// themselves.
bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

/// Converts a complete decimal number text as the stream's conversion does: the whole text must
/// be used, an overflow fails, an underflow is kept.
bool ConvertFloat(const char* first, const char* last, float& value)
{
    // from_chars takes no leading plus sign; the stream does.
    const char* start = first != last && *first == '+' ? first + 1 : first;
    float result = 0.0f;
    const std::from_chars_result parsed = std::from_chars(start, last, result);
    // The pointer test refuses text with an unused rest: "1e" converts as 1 and stops before the
    // e, so it fails.
    if (parsed.ec == std::errc() && parsed.ptr == last)
    {
        value = result;
        return true;
    }
    if (parsed.ec != std::errc::result_out_of_range || parsed.ptr != last)
    {
        return false;
    }
    // Out of range is rare: let the C library say whether it over- or underflowed, in the
    // "C" locale whatever the program's locale is.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string text(first, last);
    char* end = nullptr;
    const float converted = strtof_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size() || converted == std::numeric_limits<float>::infinity() ||
        converted == -std::numeric_limits<float>::infinity())
    {
        return false;
    }
    value = converted;
    return true;
}

}  // namespace

ObjTextReader::ObjTextReader(std::size_t capacity) : chunk(capacity == 0 ? 1 : capacity) {}

ObjTextReader::~ObjTextReader()
{
    if (file != nullptr)
    {
        std::fclose(file);
    }
}

bool ObjTextReader::Open(const std::string& path)
{
    if (file != nullptr)
    {
        std::fclose(file);
    }
    errno = 0;
    file = std::fopen(path.c_str(), "r");
    failure = file == nullptr ? errno : 0;
    // A folder opens for reading here, and only its first read would fail.
    struct stat status;
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode))
    {
        std::fclose(file);
        file = nullptr;
        failure = EISDIR;
    }
    position = 0;
    limitEnd = 0;
    // Without a file the input counts as ended, so reads return false and never reach the null
    // stream.
    atFileEnd = file == nullptr;
    line = 1;
    return file != nullptr;
}

// A call may move or reallocate the buffer, so pointers into it must be taken afterwards; offsets
// from position stay right.
bool ObjTextReader::Fill(std::size_t count)
{
    while (limitEnd - position < count)
    {
        if (atFileEnd)
        {
            return false;
        }
        // Keep the unread tail at the front so an item always lies in one piece.
        if (position > 0)
        {
            std::memmove(buffer.data(), buffer.data() + position, limitEnd - position);
            limitEnd -= position;
            position = 0;
        }
        if (buffer.size() < limitEnd + chunk)
        {
            // A tail of 10 bytes and a chunk of 65536 need 65546, so a buffer of 65536 doubles to
            // 131072. Doubling keeps the copying linear for a long item.
            buffer.resize(std::max(limitEnd + chunk, 2 * buffer.size()));
        }
        errno = 0;
        const std::size_t got = std::fread(buffer.data() + limitEnd, 1, chunk, file);
        limitEnd += got;
        // A short count means the end or an error; bytes that arrived before an error are still
        // handed out.
        if (got < chunk)
        {
            atFileEnd = true;
            if (std::ferror(file))
            {
                failure = errno != 0 ? errno : EIO;
            }
        }
    }
    return true;
}

bool ObjTextReader::SkipSpace()
{
    for (;;)
    {
        if (position == limitEnd && !Fill(1))
        {
            return false;
        }
        const char c = buffer[position];
        if (!IsSpace(c))
        {
            return true;
        }
        if (c == '\n')
        {
            ++line;
        }
        ++position;
    }
}

bool ObjTextReader::ReadWord(std::string& word)
{
    word.clear();
    if (!SkipSpace())
    {
        return false;
    }
    for (;;)
    {
        std::size_t end = position;
        while (end < limitEnd && !IsSpace(buffer[end]))
        {
            ++end;
        }
        word.append(buffer.data() + position, end - position);
        position = end;
        // Bytes left over mean that whitespace stopped the scan. Otherwise the buffer ran out
        // within the word; its piece is already in word, so Fill may drop it. The end of the input
        // completes a word too.
        if (position < limitEnd || !Fill(1))
        {
            return true;
        }
    }
}

bool ObjTextReader::ReadFloat(float& value)
{
    if (!SkipSpace())
    {
        return false;
    }
    // position stays put while n counts ahead, so that Fill keeps the whole number in one piece.
    std::size_t n = 0;
    int c = At(0);
    if (c == '+' || c == '-')
    {
        c = At(++n);
    }
    bool mantissa = false;
    bool point = false;
    bool exponent = false;
    for (;;)
    {
        if (IsDigit(c))
        {
            mantissa = true;
        }
        else if (c == '.' && !point && !exponent)
        {
            point = true;
        }
        else if ((c == 'e' || c == 'E') && !exponent && mantissa)
        {
            exponent = true;
            c = At(++n);
            // c is already the character after the e: a sign is passed over below, anything else
            // is judged by the next round. From "1.5e-3x" six characters are taken and the x stays
            // unread.
            if (c != '+' && c != '-')
            {
                continue;
            }
        }
        else
        {
            break;
        }
        c = At(++n);
    }
    const char* first = buffer.data() + position;
    position += n;
    return ConvertFloat(first, first + n, value);
}

bool ObjTextReader::ReadIndex(std::uint32_t& value, bool* negative)
{
    if (!SkipSpace())
    {
        return false;
    }
    int c = At(0);
    const bool minus = c == '-';
    if (c == '+' || c == '-')
    {
        ++position;
        c = At(0);
    }
    if (negative != nullptr)
    {
        *negative = minus;
    }
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t result = 0;
    bool digits = false;
    bool overflow = false;
    while (IsDigit(c))
    {
        const std::uint32_t digit = std::uint32_t(c - '0');
        digits = true;
        // Tested before multiplying, as the product would wrap. For 4294967296, result is
        // 429496729, equal to MAX / 10, and the last digit 6 exceeds 5. Further digits are still
        // consumed.
        if (result > MAX / 10 || (result == MAX / 10 && digit > MAX % 10))
        {
            overflow = true;
        }
        else
        {
            result = result * 10 + digit;
        }
        ++position;
        c = At(0);
    }
    if (!digits || overflow)
    {
        return false;
    }
    // "-1" gives 4294967295.
    value = minus ? std::uint32_t(0) - result : result;
    return true;
}

bool ObjTextReader::ReadSeparator(char* separator)
{
    if (!SkipSpace())
    {
        return false;
    }
    if (separator != nullptr)
    {
        *separator = buffer[position];
    }
    ++position;
    return true;
}

bool ObjTextReader::SkipLine(std::size_t limit)
{
    std::size_t taken = 0;
    for (;;)
    {
        if (position == limitEnd && !Fill(1))
        {
            return true;
        }
        const std::size_t available = limitEnd - position;
        const void* found = std::memchr(buffer.data() + position, '\n', available);
        const std::size_t length =
            found != nullptr
                ? std::size_t(static_cast<const char*>(found) - (buffer.data() + position))
                : available;
        // With limit 4, "abcde" passes four characters, leaves the e unread and counts no line;
        // "abcd" and its line feed succeed.
        if (taken + length > limit)
        {
            position += limit - taken;
            return false;
        }
        taken += length;
        position += length;
        if (found != nullptr)
        {
            ++position;
            ++line;
            return true;
        }
    }
}

#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace testfiles
{

/// A directory of its own under the test temp dir, for the files a test writes.
inline std::string MakeTempDir(const std::string& prefix)
{
    std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Collects what is written to std::cerr while it lives.
class CerrCapture
{
public:
    CerrCapture() : saved(std::cerr.rdbuf(captured.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(saved); }
    std::string Text() const { return captured.str(); }

private:
    std::ostringstream captured;
    std::streambuf* saved;
};

}  // namespace testfiles

// Whole-file reading and CR LF line splitting for tests that compare the
// program's console and file output byte for byte. Standard library only, so
// that tests linking no mesh or solver code can use it too.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes of a file as they stand; empty when it cannot be opened.
inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of a text whose lines end with CR LF, the line ends removed. A
// last piece without its CR LF is kept as a line of its own, so that a
// missing line end shows as a difference instead of vanishing.
inline std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

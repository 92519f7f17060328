// Whole files and padded fields for the helpers of the fault scripts.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool write_whole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string padded(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace calvedo {

// The program keeps paths as UTF-8 text; these two are the only way between that text and
// std::filesystem::path. Constructing a path from a std::string reads the bytes in the system's narrow
// code page on Windows (each byte its own character with mingw), which sends every non-ASCII name to the
// wrong file, and path::string() does not convert back the same way.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace calvedo

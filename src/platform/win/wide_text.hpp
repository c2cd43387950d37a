#pragma once

// UTF-8 inside the program, UTF-16 at every Windows call. Only the files of this folder include it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text/utf16.hpp"
#include "platform/path_style.hpp"

namespace calvedo::win {

inline std::wstring wide(std::string_view utf8) {
    const std::u16string text = utf16_from_utf8(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view text) {
    return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Windows' file calls refuse a plain path from MAX_PATH (260 characters with the closing NUL) on, and
// CreateDirectoryW already from 248, which leave room for a short file name inside the folder. From there
// on a path goes in its extended-length form; a shorter one stays as it is, with everything Windows does to
// plain paths.
inline constexpr std::size_t kLongestPlainPath = 247;

// A path for a Windows file call, given as UTF-16.
inline std::wstring long_form(std::wstring path) {
    if (path.size() <= kLongestPlainPath) return path;
    if (auto extended = windows_extended_path(narrow(path))) return wide(*extended);
    return path;  // a relative path has no extended form; Windows resolves it, or refuses it, as it is
}

// A path for a Windows file call, given as UTF-8 text.
inline std::wstring file_path_utf8(std::string_view utf8) {
    return long_form(wide(utf8));
}

// A path for a Windows file call.
inline std::wstring file_path(const std::filesystem::path& path) {
    return long_form(path.native());
}

}  // namespace calvedo::win

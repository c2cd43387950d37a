#include "platform/utf8_path.hpp"

#include "base/text/utf16.hpp"

namespace calvedo {

#ifdef _WIN32

// The library's own UTF-8 conversion throws on ill-formed input; ours replaces it instead.
std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf16_from_utf8(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return utf8_from_utf16(std::u16string(wide.begin(), wide.end()));
}

#else

// Posix names are bytes; they pass through unchanged, whatever their encoding.
std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    return path.native();
}

#endif

}  // namespace calvedo

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo {

// Path texts are built and shown by rules the program defines in Windows terms. The text functions take
// the style so that the Windows rules are tested on any machine; the running program uses the native one.
enum class PathStyle { posix, windows };

constexpr PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

bool is_separator(char c, PathStyle style);

// Appends `relative` as written (its own "/" kept) after one separator, none when the folder already ends
// with one.
std::string join_path(std::string_view folder, std::string_view relative, PathStyle style);

// Splits a PATH-like list. Windows: at ";" outside double quotes, quotes removed. Posix: at ":".
// Empty entries stay in the list as empty paths.
std::vector<std::string> split_path_list(std::string_view text, PathStyle style);

// Windows: a drive or network-share prefix followed by a root (C:\x, \\server\share\x, \\?\C:\x);
// rooted-without-drive (\x) and drive-relative (C:x) texts are not absolute. Posix: a leading "/".
bool is_absolute_path(std::string_view text, PathStyle style);

// The extended-length form of an absolute Windows path, which Windows' file calls take past MAX_PATH:
// "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a network share. That form is used as
// written, so the text is normalised first as Windows would have done: "/" becomes "\", empty and "."
// parts go, ".." takes the part before it away (never the drive or the share). A text already in a "\\?\"
// or "\\.\" form stays as it is. None for a path that is not absolute: it has no such form.
std::optional<std::string> windows_extended_path(std::string_view path);

// The rest of `path` after `folder` when the folder begins the path component by component (not as a text
// prefix: /home/bob/x does not begin with /home/bo). Empty when the path equals the folder.
std::optional<std::string> strip_folder_prefix(std::string_view path, std::string_view folder,
                                               PathStyle style);

// The folders whose prefix the display form hides, in the order they are tried.
struct DisplayRoots {
    std::string local_app_data;
    std::string app_data;
    std::string home;
};

// A path as the user sees it. Windows: %LOCALAPPDATA%, %APPDATA% or %USERPROFILE% in place of the first
// folder that begins the path, and "\" throughout the result. Posix: "~" in place of the home folder.
// Any other path is shown unchanged.
std::string display_path_text(std::string_view path, const DisplayRoots& roots, PathStyle style);

}  // namespace calvedo

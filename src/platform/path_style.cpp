#include "platform/path_style.hpp"

#include <algorithm>
#include <utility>

namespace calvedo {

namespace {

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Splits at separators, dropping empty components (repeated separators), as path component walks do.
std::vector<std::string_view> components(std::string_view text, PathStyle style) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i], style)) {
            if (i > start) out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The length of the Windows prefix-and-root (e.g. "C:\" or "\\server\share\"), or 0 when the text is not
// absolute in the Windows sense.
std::size_t windows_root_length(std::string_view t) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (t.size() >= 3 && is_drive_letter(t[0]) && t[1] == ':' && sep(t[2])) return 3;
    if (t.size() >= 2 && sep(t[0]) && sep(t[1])) {
        // \\?\C:\..., \\.\device\..., \\server\share\...
        std::size_t i = 2;
        if (t.size() > 3 && (t[2] == '?' || t[2] == '.') && sep(t[3])) {
            i = 4;
            if (t.size() >= i + 3 && is_drive_letter(t[i]) && t[i + 1] == ':' && sep(t[i + 2])) return i + 3;
            if (t.size() >= i + 4 && t.substr(i, 4) == "UNC\\")
                i += 4;
            else {
                auto end = t.find_first_of("\\/", i);
                return end == std::string_view::npos || end == i ? 0 : end + 1;
            }
        }
        auto server_end = t.find_first_of("\\/", i);
        if (server_end == std::string_view::npos || server_end == i) return 0;
        auto share_start = server_end + 1;
        auto share_end = t.find_first_of("\\/", share_start);
        if (share_end == share_start) return 0;
        if (share_end == std::string_view::npos) return share_start < t.size() ? t.size() : 0;
        return share_end + 1;
    }
    return 0;
}

}  // namespace

bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

std::string join_path(std::string_view folder, std::string_view relative, PathStyle style) {
    std::string out(folder);
    if (out.empty() || !is_separator(out.back(), style)) out += style == PathStyle::windows ? '\\' : '/';
    out += relative;
    return out;
}

std::vector<std::string> split_path_list(std::string_view text, PathStyle style) {
    std::vector<std::string> out;
    std::string current;
    if (style == PathStyle::posix) {
        for (char c : text) {
            if (c == ':')
                out.push_back(std::exchange(current, {}));
            else
                current += c;
        }
        out.push_back(current);
        return out;
    }
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ';' && !quoted)
            out.push_back(std::exchange(current, {}));
        else
            current += c;
    }
    out.push_back(current);
    return out;
}

bool is_absolute_path(std::string_view text, PathStyle style) {
    if (style == PathStyle::posix) return !text.empty() && text.front() == '/';
    return windows_root_length(text) > 0;
}

std::optional<std::string> windows_extended_path(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        separator(path[3]))
        return std::string(path);
    if (!is_absolute_path(path, PathStyle::windows)) return std::nullopt;

    std::string prefix;
    std::size_t kept = 0;  // the leading parts ".." may not take away: a share's server and name
    std::string_view rest;
    if (separator(path[0])) {
        prefix = "\\\\?\\UNC";
        rest = path.substr(2);
        kept = 2;
    } else {
        prefix = "\\\\?\\" + std::string(path.substr(0, 2));
        rest = path.substr(2);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !separator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (parts.size() > kept) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = prefix;
    for (std::string_view part : parts) {
        out += '\\';
        out += part;
    }
    if (parts.size() <= kept) out += '\\';
    return out;
}

std::optional<std::string> strip_folder_prefix(std::string_view path, std::string_view folder,
                                               PathStyle style) {
    if (folder.empty()) return std::nullopt;
    // Both must agree on being rooted, or "a/b" would match the folder "/a".
    bool path_rooted = is_absolute_path(path, style) || (!path.empty() && is_separator(path[0], style));
    bool folder_rooted = is_absolute_path(folder, style) || is_separator(folder[0], style);
    if (path_rooted != folder_rooted) return std::nullopt;
    auto pc = components(path, style);
    auto fc = components(folder, style);
    if (fc.size() > pc.size()) return std::nullopt;
    if (!std::equal(fc.begin(), fc.end(), pc.begin())) return std::nullopt;
    // The rest keeps the path's own separators: skip the folder's components in the original text.
    std::size_t pos = 0, seen = 0;
    while (seen < fc.size()) {
        while (pos < path.size() && is_separator(path[pos], style))
            ++pos;
        while (pos < path.size() && !is_separator(path[pos], style))
            ++pos;
        ++seen;
    }
    while (pos < path.size() && is_separator(path[pos], style))
        ++pos;
    return std::string(path.substr(pos));
}

std::string display_path_text(std::string_view path, const DisplayRoots& roots, PathStyle style) {
    if (style == PathStyle::posix) {
        auto rest = strip_folder_prefix(path, roots.home, style);
        if (!rest) return std::string(path);
        return rest->empty() ? "~" : "~/" + *rest;
    }
    const std::pair<const std::string*, const char*> order[] = {{&roots.local_app_data, "%LOCALAPPDATA%"},
                                                                {&roots.app_data, "%APPDATA%"},
                                                                {&roots.home, "%USERPROFILE%"}};
    for (const auto& [folder, word] : order) {
        auto rest = strip_folder_prefix(path, *folder, style);
        if (!rest) continue;
        std::string out = std::string(word) + "/" + *rest;
        std::replace(out.begin(), out.end(), '/', '\\');
        return out;
    }
    return std::string(path);
}

}  // namespace calvedo

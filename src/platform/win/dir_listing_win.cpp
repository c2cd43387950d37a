/*
 * Lists a folder's entries as joined paths; a folder that cannot be searched gives the same empty
 * list as an empty name.
 */
#include <windows.h>

#include "platform/dir_listing.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

std::vector<std::string> list_dir(std::string_view folder, PathStyle style) {
    std::vector<std::string> out;
    if (folder.empty()) return out;
    WIN32_FIND_DATAW entry{};
    // Windows reads this pattern, so it is joined in Windows style; `style` shapes only the
    // returned paths.
    const std::wstring pattern = win::file_path_utf8(join_path(folder, "*", PathStyle::windows));
    HANDLE find =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return out;
    // The file system's own order, which the rest of the program relies on.
    do {
        const std::wstring_view name(entry.cFileName);
        // Here `continue` jumps to the loop's condition, so the search still advances.
        if (name == L"." || name == L"..") continue;
        out.push_back(join_path(folder, win::narrow(name), style));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return out;
}

}  // namespace calvedo

#include <windows.h>

#include "platform/file_kind.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

FileInfo file_info(std::string_view path) {
    if (path.empty()) return {};
    // Opening the path (no access asked; folders need backup semantics) follows links and junctions to
    // what they name, as a query of the attributes alone would not.
    HANDLE file = CreateFileW(win::file_path_utf8(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return {};
    FileInfo out;
    out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder
               : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? FileKind::other
                                                                       : FileKind::regular;
    out.executable = true;
    return out;
}

}  // namespace calvedo

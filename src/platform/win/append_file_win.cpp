/*
 * Appends bytes to a file, created when missing, opening and closing it within each call and
 * returning the first error met.
 */
#include <windows.h>

#include "platform/append_file.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

// Append access without plain write access makes Windows put each write at the file's current end,
// wherever other writers have moved it.
std::error_code append_file(const std::filesystem::path& path, std::string_view bytes) {
    // Shared for reading, writing and deleting, so that the log can be rotated or read between lines.
    HANDLE file = CreateFileW(win::file_path(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
    std::error_code result;
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // WriteFile counts in a DWORD, so 2.5 GiB is asked for as 1, 1 and 0.5 GiB.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(file, bytes.data(), ask, &wrote, nullptr)) {
            result = {static_cast<int>(GetLastError()), std::system_category()};
            break;
        }
        // A success that wrote nothing would otherwise loop forever.
        if (wrote == 0) {
            result = std::make_error_code(std::errc::io_error);
            break;
        }
        bytes.remove_prefix(wrote);
    }
    CloseHandle(file);
    return result;
}

}  // namespace calvedo

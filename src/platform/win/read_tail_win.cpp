/*
 * Reads at most the last max_bytes bytes of a file: its size gives a starting offset, and a loop
 * reads from there up to the limit or the end of the file. A missing file or path gives an empty
 * optional, other failures an IoError with the Windows code.
 */
#include <windows.h>

#include <algorithm>

#include "platform/read_tail.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

std::expected<std::optional<std::string>, IoError> read_file_tail(const std::filesystem::path& path,
                                                                  std::size_t max_bytes) {
    // Shared for writing and deleting: the log being read is the one this program keeps appending to and
    // rotating.
    HANDLE file = CreateFileW(win::file_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return std::unexpected(IoError{classify_windows_error(code), static_cast<int>(code)});
    }
    // Takes the error code before CloseHandle, which could overwrite it.
    auto fail = [file] {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return std::unexpected(IoError{classify_windows_error(code), static_cast<int>(code)});
    };
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return fail();
    const auto total = static_cast<std::uint64_t>(size.QuadPart > 0 ? size.QuadPart : 0);
    LARGE_INTEGER start{};
    // With max_bytes 300, a file of 1000 bytes is read from offset 700 and one of 200 bytes from
    // 0.
    start.QuadPart = static_cast<LONGLONG>(total > max_bytes ? total - max_bytes : 0);
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return fail();

    std::string out;
    out.reserve(static_cast<std::size_t>(total - static_cast<std::uint64_t>(start.QuadPart)));
    char buffer[64 * 1024];
    // The file may have grown since its size was taken, so the limit is applied again here; if it
    // shrank, a read of 0 bytes ends the loop.
    while (out.size() < max_bytes) {
        const auto want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - out.size()));
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr)) return fail();
        if (got == 0) break;
        out.append(buffer, got);
    }
    CloseHandle(file);
    return out;
}

}  // namespace calvedo

#include <windows.h>

#include "platform/file_lock.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
    // Shared opens, so that a second process can open the file and then wait in LockFileEx rather than fail
    // with a sharing violation. A long data folder's path goes in its extended form: a plain one past the
    // limit would fail the open and leave the operations of two processes unordered.
    HANDLE file = CreateFileW(win::file_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return std::unexpected(IoError{classify_windows_error(code), static_cast<int>(code)});
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        return std::unexpected(IoError{classify_windows_error(code), static_cast<int>(code)});
    }
    return FileLock(reinterpret_cast<FileHandle>(file));
}

std::string FileLock::read_note() const {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    std::string note(64, '\0');
    DWORD got = 0;
    if (!ReadFile(file, note.data(), static_cast<DWORD>(note.size()), &got, &at)) got = 0;
    note.resize(got);
    return note;
}

void FileLock::write_note(std::string_view note) const {
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at{};
    DWORD wrote = 0;
    if (WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &wrote, &at) && wrote == note.size()) {
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(note.size());
        if (SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    }
}

void FileLock::release() {
    if (handle_ == kNone) return;
    // Closing the last handle ends the lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNone;
}

}  // namespace calvedo

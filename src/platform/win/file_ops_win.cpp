#include <windows.h>

#include <string>

#include "platform/file_ops.hpp"
#include "platform/win/folder_attributes.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

namespace {

IoError error_from(DWORD code) {
    return {classify_windows_error(code), static_cast<int>(code)};
}

std::unexpected<IoError> last_error() {
    return std::unexpected(error_from(GetLastError()));
}

HANDLE handle_of(FileHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

// Our own opens share everything, so that the program never blocks the tools whose files it reads; another
// program's open without sharing still makes ours fail with a sharing violation, which is what reports it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The "\\?\" form that GetFinalPathNameByHandleW gives, back in the form users and the display rules know.
std::wstring without_long_prefix(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

std::expected<void, IoError> make_folder(const std::filesystem::path& folder) {
    if (CreateDirectoryW(win::file_path(folder).c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(win::file_path(folder).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return std::unexpected(error_from(code));
    }
    if (code != ERROR_PATH_NOT_FOUND) return std::unexpected(error_from(code));
    const std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder || parent == folder.root_path())
        return std::unexpected(error_from(code));
    if (auto made = make_folder(parent); !made) return made;
    if (CreateDirectoryW(win::file_path(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        return {};
    return last_error();
}

// Windows refuses to replace or delete a file while any handle is open on it, even one that shares deletion:
// a reader that holds it for a moment (a status look of another thread, the tool itself, a virus scanner)
// makes the call fail with access denied or a sharing violation. Such a hold ends by itself, so the call is
// tried again for a short while before its failure counts; GetLastError keeps the last attempt's error.
template <class Call>
bool with_transient_retries(Call&& call) {
    for (int attempt = 0;; ++attempt) {
        if (call()) return true;
        const DWORD code = GetLastError();
        const bool transient =
            code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!transient || attempt == 20) return false;
        Sleep(25);
    }
}

class WindowsFileOps final : public FileOps {
  public:
    std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const override {
        HANDLE file = CreateFileW(win::file_path(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // Windows refuses to open a folder as a file with "access denied"; it is no matter of rights,
            // and the Linux build reports the same case as an I/O error.
            if (code == ERROR_ACCESS_DENIED) {
                const DWORD attributes = GetFileAttributesW(win::file_path(path).c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    return std::unexpected(IoError{IoErrorClass::other, static_cast<int>(code)});
            }
            return std::unexpected(error_from(code));
        }
        std::string bytes;
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
            bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
                const DWORD code = GetLastError();
                CloseHandle(file);
                return std::unexpected(error_from(code));
            }
            if (got == 0) break;
            bytes.append(buffer, got);
        }
        CloseHandle(file);
        return bytes;
    }

    std::expected<std::filesystem::path, IoError> canonical(
        const std::filesystem::path& path) const override {
        // Opening follows links and junctions; backup semantics let a folder be opened too.
        HANDLE file = CreateFileW(win::file_path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return last_error();
        std::wstring resolved(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                GetFinalPathNameByHandleW(file, resolved.data(), static_cast<DWORD>(resolved.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0) {
                const DWORD code = GetLastError();
                CloseHandle(file);
                return std::unexpected(error_from(code));
            }
            if (length < resolved.size()) {
                resolved.resize(length);
                break;
            }
            resolved.resize(length);
        }
        CloseHandle(file);
        return std::filesystem::path(without_long_prefix(std::move(resolved)));
    }

    std::expected<void, IoError> create_directories(const std::filesystem::path& path) const override {
        return make_folder(path.lexically_normal());
    }

    std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const override {
        const DWORD attributes = GetFileAttributesW(win::file_path(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
        return FileAttributes{(attributes & FILE_ATTRIBUTE_READONLY) != 0, 0};
    }

    std::expected<FileHandle, IoError> create_new(const std::filesystem::path& path) const override {
        // Delete access and delete sharing: the file is renamed onto its target while still open. A new file
        // takes the access rules of its folder, which under the profile are the user's own.
        HANDLE file = CreateFileW(win::file_path(path).c_str(), GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return last_error();
        return reinterpret_cast<FileHandle>(file);
    }

    std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const override {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(handle_of(file), bytes.data(), ask, &wrote, nullptr)) return last_error();
        return static_cast<std::size_t>(wrote);
    }

    // Windows files have no Posix permission bits; the read-only attribute is all the program looks at.
    std::expected<void, IoError> set_mode(FileHandle, std::uint32_t) const override { return {}; }

    std::expected<void, IoError> sync(FileHandle file) const override {
        if (!FlushFileBuffers(handle_of(file))) return last_error();
        return {};
    }

    std::expected<void, IoError> close(FileHandle file) const override {
        if (!CloseHandle(handle_of(file))) return last_error();
        return {};
    }

    std::expected<void, IoError> rename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) const override {
        const bool done = with_transient_retries([&] {
            return MoveFileExW(win::file_path(from).c_str(), win::file_path(to).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
        if (!done) return last_error();
        return {};
    }

    std::expected<void, IoError> move_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) const override {
        if (!MoveFileExW(win::file_path(from).c_str(), win::file_path(to).c_str(), MOVEFILE_WRITE_THROUGH))
            return last_error();
        return {};
    }

    std::expected<void, IoError> remove(const std::filesystem::path& path) const override {
        if (!with_transient_retries([&] { return DeleteFileW(win::file_path(path).c_str()) != 0; }))
            return last_error();
        return {};
    }

    std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const override {
        // The attributes of a link or a junction are its own, not those of what it leads to.
        const DWORD attributes = GetFileAttributesW(win::file_path(without_final_separators(path)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
        return win::entry_kind_of(attributes);
    }

    std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const override {
        // The entry itself is opened (a reparse point not followed), judged on the open handle and deleted
        // through it, so that nothing can be swapped in between the look and the removal.
        const std::wstring folder = win::file_path(without_final_separators(path));
        HANDLE handle = INVALID_HANDLE_VALUE;
        const bool opened = with_transient_retries([&] {
            handle =
                CreateFileW(folder.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        });
        if (!opened) return last_error();
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
            const DWORD code = GetLastError();
            CloseHandle(handle);
            return std::unexpected(error_from(code));
        }
        if (!win::real_folder(tag.FileAttributes)) {
            CloseHandle(handle);
            return std::unexpected(IoError{IoErrorClass::other, static_cast<int>(ERROR_DIRECTORY)});
        }
        // Windows refuses to mark a folder with anything in it for deletion.
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
            const DWORD code = GetLastError();
            CloseHandle(handle);
            return std::unexpected(error_from(code));
        }
        CloseHandle(handle);
        return {};
    }
};

}  // namespace

const FileOps& system_file_ops() {
    static const WindowsFileOps kOps;
    return kOps;
}

}  // namespace calvedo

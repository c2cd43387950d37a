#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace calvedo {

// What a failed system call means to the portable code. Each platform maps its own numbers (errno here,
// the Win32 error numbers on Windows) into these classes, so nothing above the seam reads a raw code.
enum class IoErrorClass {
    not_found,    // the file or a folder on its path does not exist
    permission,   // access denied or a read-only file system
    sharing,      // another process holds the file open or locked (Windows only)
    exists,       // an exclusive create met an existing name
    interrupted,  // a signal cut the call short; repeating it is safe
    other,
};

struct IoError {
    IoErrorClass kind = IoErrorClass::other;
    int code = 0;  // the system's own number, kept for diagnostics; 0 when the failure carried none

    bool operator==(const IoError&) const = default;
};

IoErrorClass classify_errno(int code);
// The Win32 table lives here rather than behind <windows.h> so that its rows can be tested on any host.
IoErrorClass classify_windows_error(std::uint32_t code);

// The class as one word for the log: not_found, permission, sharing, exists, interrupted, other.
std::string_view io_error_class_word(IoErrorClass kind);

inline IoError io_error_from_errno(int code) {
    return {classify_errno(code), code};
}

struct FileAttributes {
    bool read_only = false;  // the owner may not write (Posix) or the read-only attribute (Windows)
    std::uint32_t mode = 0;  // Posix permission bits, 0 elsewhere
};

// What a folder's entry is in itself, as a look that never follows it finds it.
enum class EntryKind {
    file,    // a plain file: no link, no reparse point
    folder,  // a real folder: no link, no junction, no other reparse point
    link,    // a symbolic link, a junction or any other reparse point, whatever it leads to (or not)
    other,   // a device, a pipe, a socket
};

// The entry a path names in itself: "a/link/" asks for what the link leads to, "a/link" for the link. The
// looks that follow nothing take the path without its final separators.
std::filesystem::path without_final_separators(std::filesystem::path path);

// An open file of this seam: a descriptor on Posix, a HANDLE's value on Windows.
using FileHandle = std::intptr_t;

// Every system call that whole-file reads, atomic replacement and removal make. Tests wrap the real one to
// fail a chosen call with a chosen error, so the failure paths run on a real file system without root tricks.
class FileOps {
  public:
    virtual ~FileOps() = default;

    virtual std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const = 0;
    // Links followed, absolute; fails when the file does not exist, except at the end of a link: a link to a
    // missing file resolves to the file it names, so a write through it lands there and the link stays.
    virtual std::expected<std::filesystem::path, IoError> canonical(
        const std::filesystem::path& path) const = 0;
    // The folder and every missing folder above it; an existing folder is success.
    virtual std::expected<void, IoError> create_directories(const std::filesystem::path& path) const = 0;
    virtual std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const = 0;
    // Opens a new file for writing only when nothing of that name exists yet, readable and writable by its
    // owner only.
    virtual std::expected<FileHandle, IoError> create_new(const std::filesystem::path& path) const = 0;
    // May write fewer bytes than given; returns how many it wrote.
    virtual std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const = 0;
    virtual std::expected<void, IoError> set_mode(FileHandle file, std::uint32_t mode) const = 0;
    // Returns once the file's bytes are on the disk.
    virtual std::expected<void, IoError> sync(FileHandle file) const = 0;
    virtual std::expected<void, IoError> close(FileHandle file) const = 0;
    // Replaces an existing `to` in one step.
    virtual std::expected<void, IoError> rename(const std::filesystem::path& from,
                                                const std::filesystem::path& to) const = 0;
    // Moves `from` to `to` only while nothing of that name exists; an existing `to` fails as exists and
    // stays.
    virtual std::expected<void, IoError> move_new(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) const = 0;
    virtual std::expected<void, IoError> remove(const std::filesystem::path& path) const = 0;
    // What the entry at `path` is, the last part of the path never followed (the folders above it are, as
    // every path's are). A missing entry fails as not_found.
    virtual std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const = 0;
    // Removes the folder at `path` only when it is a real folder (EntryKind::folder) with nothing in it;
    // nothing is followed, so what a link or a junction leads to is never touched. A link, a junction or any
    // other reparse point, a file or a folder with anything in it fails as other and stays; a missing one
    // fails as not_found.
    virtual std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const = 0;
};

// The operating system's own calls. Stateless, so one shared constant serves every thread.
const FileOps& system_file_ops();

}  // namespace calvedo

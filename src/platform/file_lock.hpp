#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_ops.hpp"

namespace calvedo {

// An exclusive lock that every process of the user sees: it is taken on a lock file and waited for while
// another process holds it. The system releases it when the holder ends, however it ends, so a killed
// program never leaves it taken.
class FileLock {
  public:
    // Creates the lock file when missing (not its folder) and waits until the lock is ours.
    static std::expected<FileLock, IoError> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { release(); }

    // A short text kept in the lock file for the next holder (whoever it is) to read: how holders tell that
    // another process held the lock in between.
    std::string read_note() const;
    void write_note(std::string_view note) const;

  private:
    static constexpr FileHandle kNone = -1;
    explicit FileLock(FileHandle handle) : handle_(handle) {}
    void release();
    FileHandle handle_ = kNone;
};

}  // namespace calvedo

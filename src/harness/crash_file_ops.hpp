#pragma once

#include <atomic>
#include <cstdint>

#include "platform/file_ops.hpp"

namespace calvedo {

// The system's file calls, except that the process ends as abruptly as a power cut or `kill -9` right before
// its Nth call that changes the disk (create, write, flush, rename, move, delete, mode, folder creation or
// removal). Crash tests pick N to stop the program at every step of an operation and look at what the next
// start does with the files it left.
class CrashFileOps final : public FileOps {
  public:
    explicit CrashFileOps(std::uint64_t crash_at) : remaining_(crash_at) {}

    std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const override;
    std::expected<std::filesystem::path, IoError> canonical(const std::filesystem::path& path) const override;
    std::expected<void, IoError> create_directories(const std::filesystem::path& path) const override;
    std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const override;
    std::expected<FileHandle, IoError> create_new(const std::filesystem::path& path) const override;
    std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const override;
    std::expected<void, IoError> set_mode(FileHandle file, std::uint32_t mode) const override;
    std::expected<void, IoError> sync(FileHandle file) const override;
    std::expected<void, IoError> close(FileHandle file) const override;
    std::expected<void, IoError> rename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) const override;
    std::expected<void, IoError> move_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) const override;
    std::expected<void, IoError> remove(const std::filesystem::path& path) const override;
    std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const override;
    std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const override;

  private:
    void count_change() const;
    mutable std::atomic<std::uint64_t> remaining_;
};

}  // namespace calvedo

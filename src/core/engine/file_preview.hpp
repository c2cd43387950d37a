#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/file_ops.hpp"

namespace calvedo {

// Files as a planned step would leave them: path → the bytes it would write, none for a file it would delete.
using FileView = std::map<std::filesystem::path, std::optional<std::string>>;

// The files as the disk holds them, with a planned step's changes laid over them, for planning what comes
// after that step before anything of it is written. It only reads: every call that would change the disk
// fails.
class PreviewFileOps final : public FileOps {
  public:
    PreviewFileOps(const FileOps& disk, FileView view) : disk_(disk), view_(std::move(view)) {}

    std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const override;
    std::expected<std::filesystem::path, IoError> canonical(const std::filesystem::path& path) const override;
    std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const override;
    std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const override;

    std::expected<void, IoError> create_directories(const std::filesystem::path& path) const override;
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
    std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const override;

  private:
    const FileOps& disk_;
    FileView view_;
};

}  // namespace calvedo

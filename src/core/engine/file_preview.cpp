#include "core/engine/file_preview.hpp"

namespace calvedo {

namespace {

constexpr IoError kGone{IoErrorClass::not_found, 0};
constexpr IoError kReadOnly{IoErrorClass::other, 0};

}  // namespace

std::expected<std::string, IoError> PreviewFileOps::read_file(const std::filesystem::path& path) const {
    auto seen = view_.find(path);
    if (seen == view_.end()) return disk_.read_file(path);
    if (!seen->second) return std::unexpected(kGone);
    return *seen->second;
}

std::expected<std::filesystem::path, IoError> PreviewFileOps::canonical(
    const std::filesystem::path& path) const {
    auto resolved = disk_.canonical(path);
    // A file the step would create resolves to itself, as a file that exists does.
    if (!resolved && view_.contains(path) && view_.at(path)) return std::filesystem::absolute(path);
    return resolved;
}

std::expected<FileAttributes, IoError> PreviewFileOps::attributes(const std::filesystem::path& path) const {
    auto seen = view_.find(path);
    if (seen != view_.end() && !seen->second) return std::unexpected(kGone);
    auto attributes = disk_.attributes(path);
    // A file the step would create gets the attributes of a new file.
    if (!attributes && seen != view_.end() && attributes.error().kind == IoErrorClass::not_found)
        return FileAttributes{};
    return attributes;
}

std::expected<EntryKind, IoError> PreviewFileOps::entry_kind(const std::filesystem::path& path) const {
    auto seen = view_.find(path);
    if (seen == view_.end()) return disk_.entry_kind(path);
    if (!seen->second) return std::unexpected(kGone);
    auto kind = disk_.entry_kind(path);
    return kind ? kind : EntryKind::file;
}

std::expected<void, IoError> PreviewFileOps::create_directories(const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}
std::expected<FileHandle, IoError> PreviewFileOps::create_new(const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}
std::expected<std::size_t, IoError> PreviewFileOps::write(FileHandle, std::string_view) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::set_mode(FileHandle, std::uint32_t) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::sync(FileHandle) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::close(FileHandle) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::rename(const std::filesystem::path&,
                                                    const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::move_new(const std::filesystem::path&,
                                                      const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::remove(const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}
std::expected<void, IoError> PreviewFileOps::remove_empty_folder(const std::filesystem::path&) const {
    return std::unexpected(kReadOnly);
}

}  // namespace calvedo

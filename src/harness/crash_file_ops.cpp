#include "harness/crash_file_ops.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace calvedo {

namespace {

const FileOps& real() {
    return system_file_ops();
}

}  // namespace

void CrashFileOps::count_change() const {
    if (remaining_.fetch_sub(1) != 1) return;
    std::fflush(stdout);
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}

std::expected<std::string, IoError> CrashFileOps::read_file(const std::filesystem::path& path) const {
    return real().read_file(path);
}

std::expected<std::filesystem::path, IoError> CrashFileOps::canonical(
    const std::filesystem::path& path) const {
    return real().canonical(path);
}

std::expected<void, IoError> CrashFileOps::create_directories(const std::filesystem::path& path) const {
    count_change();
    return real().create_directories(path);
}

std::expected<FileAttributes, IoError> CrashFileOps::attributes(const std::filesystem::path& path) const {
    return real().attributes(path);
}

std::expected<FileHandle, IoError> CrashFileOps::create_new(const std::filesystem::path& path) const {
    count_change();
    return real().create_new(path);
}

std::expected<std::size_t, IoError> CrashFileOps::write(FileHandle file, std::string_view bytes) const {
    count_change();
    return real().write(file, bytes);
}

std::expected<void, IoError> CrashFileOps::set_mode(FileHandle file, std::uint32_t mode) const {
    count_change();
    return real().set_mode(file, mode);
}

std::expected<void, IoError> CrashFileOps::sync(FileHandle file) const {
    count_change();
    return real().sync(file);
}

std::expected<void, IoError> CrashFileOps::close(FileHandle file) const {
    return real().close(file);
}

std::expected<void, IoError> CrashFileOps::rename(const std::filesystem::path& from,
                                                  const std::filesystem::path& to) const {
    count_change();
    return real().rename(from, to);
}

std::expected<void, IoError> CrashFileOps::move_new(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) const {
    count_change();
    return real().move_new(from, to);
}

std::expected<void, IoError> CrashFileOps::remove(const std::filesystem::path& path) const {
    count_change();
    return real().remove(path);
}

std::expected<EntryKind, IoError> CrashFileOps::entry_kind(const std::filesystem::path& path) const {
    return real().entry_kind(path);
}

std::expected<void, IoError> CrashFileOps::remove_empty_folder(const std::filesystem::path& path) const {
    count_change();
    return real().remove_empty_folder(path);
}

}  // namespace calvedo

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_ops.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

std::unexpected<IoError> last_error() {
    return std::unexpected(io_error_from_errno(errno));
}

constexpr int kMaxLinkHops = 40;

// What the symbolic link at `path` points to, as written; none when `path` is not a link.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
    std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX), '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return path_from_utf8(text);
}

// A missing file at the end of a chain of links: its folder resolved when it exists, else the path as the
// last link names it, absolute, so that the write creates the folders there.
std::expected<std::filesystem::path, IoError> resolved_parent(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec) return std::unexpected(io_error_from_errno(ec.value()));
    std::unique_ptr<char, decltype(&std::free)> folder(::realpath(absolute.parent_path().c_str(), nullptr),
                                                       &std::free);
    if (folder) return std::filesystem::path(folder.get()) / absolute.filename();
    return absolute;
}

class LinuxFileOps final : public FileOps {
  public:
    std::expected<std::string, IoError> read_file(const std::filesystem::path& path) const override {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return last_error();
        std::string bytes;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0)
            bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                const int code = errno;
                ::close(fd);
                return std::unexpected(io_error_from_errno(code));
            }
            if (got == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return bytes;
    }

    std::expected<std::filesystem::path, IoError> canonical(
        const std::filesystem::path& path) const override {
        std::filesystem::path current = path;
        bool followed = false;
        for (int hop = 0; hop < kMaxLinkHops; ++hop) {
            std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(current.c_str(), nullptr),
                                                                 &std::free);
            if (resolved) return std::filesystem::path(resolved.get());
            const IoError error = io_error_from_errno(errno);
            if (error.kind != IoErrorClass::not_found) return std::unexpected(error);
            // A link to a file that does not exist yet (a dotfiles folder waiting to be filled) names where
            // the file is to be written; writing over the link itself would replace it with a plain file.
            auto target = link_target(current);
            if (!target) {
                if (!followed) return std::unexpected(error);
                return resolved_parent(current);
            }
            current = target->is_absolute() ? *target : current.parent_path() / *target;
            followed = true;
        }
        return std::unexpected(io_error_from_errno(ELOOP));
    }

    std::expected<void, IoError> create_directories(const std::filesystem::path& path) const override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return std::unexpected(io_error_from_errno(ec.value()));
        return {};
    }

    std::expected<FileAttributes, IoError> attributes(const std::filesystem::path& path) const override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return last_error();
        const auto mode = static_cast<std::uint32_t>(info.st_mode & 07777);
        return FileAttributes{(mode & S_IWUSR) == 0, mode};
    }

    std::expected<FileHandle, IoError> create_new(const std::filesystem::path& path) const override {
        // Owner-only, as mkstemp makes them: a new file may be a backup of a private file, a change record
        // or a tool file holding the key. A replaced file gets its target's mode afterwards.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return last_error();
        return FileHandle{fd};
    }

    std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const override {
        const ssize_t wrote = ::write(static_cast<int>(file), bytes.data(), bytes.size());
        if (wrote < 0) return last_error();
        return static_cast<std::size_t>(wrote);
    }

    std::expected<void, IoError> set_mode(FileHandle file, std::uint32_t mode) const override {
        if (::fchmod(static_cast<int>(file), static_cast<mode_t>(mode)) != 0) return last_error();
        return {};
    }

    std::expected<void, IoError> sync(FileHandle file) const override {
        if (::fsync(static_cast<int>(file)) != 0) return last_error();
        return {};
    }

    std::expected<void, IoError> close(FileHandle file) const override {
        // Linux releases the descriptor even when close reports EINTR, so a retry could close another file.
        if (::close(static_cast<int>(file)) != 0) return last_error();
        return {};
    }

    std::expected<void, IoError> rename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) const override {
        if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
        return {};
    }

    std::expected<void, IoError> move_new(const std::filesystem::path& from,
                                          const std::filesystem::path& to) const override {
        // A hard link is the move that refuses to replace, on every file system that has links.
        if (::link(from.c_str(), to.c_str()) != 0) return last_error();
        (void)::unlink(from.c_str());
        return {};
    }

    std::expected<void, IoError> remove(const std::filesystem::path& path) const override {
        if (::unlink(path.c_str()) != 0) return last_error();
        return {};
    }

    std::expected<EntryKind, IoError> entry_kind(const std::filesystem::path& path) const override {
        struct stat info {};
        if (::lstat(without_final_separators(path).c_str(), &info) != 0) return last_error();
        if (S_ISLNK(info.st_mode)) return EntryKind::link;
        if (S_ISDIR(info.st_mode)) return EntryKind::folder;
        if (S_ISREG(info.st_mode)) return EntryKind::file;
        return EntryKind::other;
    }

    std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& path) const override {
        const std::filesystem::path folder = without_final_separators(path);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) return last_error();
        if (!S_ISDIR(info.st_mode)) return std::unexpected(IoError{IoErrorClass::other, ENOTDIR});
        // rmdir follows no link at the end of the path either, should one be swapped in since the look.
        if (::rmdir(folder.c_str()) == 0) return {};
        const int code = errno;
        if (code == ENOTEMPTY || code == EEXIST || code == ENOTDIR)
            return std::unexpected(IoError{IoErrorClass::other, code});
        return std::unexpected(io_error_from_errno(code));
    }
};

}  // namespace

const FileOps& system_file_ops() {
    static const LinuxFileOps kOps;
    return kOps;
}

}  // namespace calvedo

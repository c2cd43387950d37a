#include "platform/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace calvedo {

namespace {

std::string last_error_text(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::expected<std::string, std::string> make_private_folder(const std::string& parent,
                                                            std::string_view prefix) {
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(last_error_text("mkdir"));
    std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
    // mkdtemp makes the folder with mode 0700 under a name nobody could have prepared.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(last_error_text("mkdtemp"));
    return pattern;
}

std::expected<PrivateFileWriter, std::string> PrivateFileWriter::create(const std::string& folder,
                                                                        const std::string& name) {
    std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return std::unexpected(last_error_text("open"));
    // The process's umask may have taken bits away; the installer must stay runnable by its owner.
    if (::fchmod(fd, 0700) != 0) {
        auto error = last_error_text("fchmod");
        ::close(fd);
        return std::unexpected(error);
    }
    return PrivateFileWriter(std::move(path), fd);
}

PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

PrivateFileWriter::~PrivateFileWriter() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<void, std::string> PrivateFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(last_error_text("write"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> PrivateFileWriter::finish() {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (::fsync(fd) != 0) {
        auto error = last_error_text("fsync");
        ::close(fd);
        return std::unexpected(error);
    }
    if (::close(fd) != 0) return std::unexpected(last_error_text("close"));
    return {};
}

FolderRemoval remove_own_folder(const std::string& parent, const std::string& name) {
    const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return FolderRemoval::failed;
    // O_NOFOLLOW refuses a link as the last part of the name; O_DIRECTORY refuses anything but a folder.
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::close(parent_fd);
        return error == ELOOP || error == ENOTDIR ? FolderRemoval::not_a_folder : FolderRemoval::failed;
    }
    struct stat info {};
    FolderRemoval outcome = FolderRemoval::failed;
    if (::fstat(fd, &info) != 0) {
        outcome = FolderRemoval::failed;
    } else if (!S_ISDIR(info.st_mode)) {
        outcome = FolderRemoval::not_a_folder;
    } else if (info.st_uid != ::geteuid()) {
        outcome = FolderRemoval::not_ours;
    } else {
        std::vector<std::string> names;
        const int listing_fd = ::dup(fd);
        if (DIR* dir = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view entry_name = entry->d_name;
                if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
            }
            ::closedir(dir);
        } else if (listing_fd >= 0) {
            ::close(listing_fd);
        }
        // Relative to the opened folder: a link that replaced the folder's name is not followed, and a link
        // inside the folder is removed itself, never what it points to.
        for (const std::string& entry : names)
            ::unlinkat(fd, entry.c_str(), 0);
        // Removing a name that is now a link fails (not a directory), so the link and its target stay.
        outcome = ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 ? FolderRemoval::removed
                                                                         : FolderRemoval::failed;
    }
    ::close(fd);
    ::close(parent_fd);
    return outcome;
}

void remove_private_folder(const std::string& folder) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return;
    remove_own_folder(slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1));
}

}  // namespace calvedo

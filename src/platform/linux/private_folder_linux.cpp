#include "platform/private_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void remove_private_folder(const std::string& folder) {
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            ::unlink((folder + "/" + std::string(name)).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

}  // namespace calvedo

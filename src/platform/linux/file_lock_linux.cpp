#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.hpp"

namespace calvedo {

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(io_error_from_errno(errno));
    // flock locks belong to the open file, not to the process: two opens in one process exclude each other
    // as two processes do, and the lock ends with the last descriptor, on any kind of exit.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int code = errno;
        ::close(fd);
        return std::unexpected(io_error_from_errno(code));
    }
    return FileLock(FileHandle{fd});
}

std::string FileLock::read_note() const {
    std::string note(64, '\0');
    const ssize_t got = ::pread(static_cast<int>(handle_), note.data(), note.size(), 0);
    note.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return note;
}

void FileLock::write_note(std::string_view note) const {
    const int fd = static_cast<int>(handle_);
    if (::pwrite(fd, note.data(), note.size(), 0) == static_cast<ssize_t>(note.size()))
        (void)::ftruncate(fd, static_cast<off_t>(note.size()));
}

void FileLock::release() {
    if (handle_ == kNone) return;
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace calvedo

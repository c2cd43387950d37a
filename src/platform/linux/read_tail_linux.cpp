#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/read_tail.hpp"

namespace calvedo {

std::expected<std::optional<std::string>, IoError> read_file_tail(const std::filesystem::path& path,
                                                                  std::size_t max_bytes) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(io_error_from_errno(errno));
    }
    auto fail = [fd](int code) {
        ::close(fd);
        return std::unexpected(io_error_from_errno(code));
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(errno);
    const auto size = static_cast<std::uint64_t>(info.st_size > 0 ? info.st_size : 0);
    const off_t start = size > max_bytes ? static_cast<off_t>(size - max_bytes) : 0;
    if (::lseek(fd, start, SEEK_SET) < 0) return fail(errno);

    std::string out;
    out.reserve(static_cast<std::size_t>(size - static_cast<std::uint64_t>(start)));
    char buffer[64 * 1024];
    while (out.size() < max_bytes) {
        const std::size_t want = std::min(sizeof buffer, max_bytes - out.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace calvedo

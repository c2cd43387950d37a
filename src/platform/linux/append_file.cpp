#include "platform/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace calvedo {

std::error_code append_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code result;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = {errno, std::generic_category()};
            break;
        }
        if (n == 0) {
            result = std::make_error_code(std::errc::io_error);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && !result && errno != EINTR) result = {errno, std::generic_category()};
    return result;
}

}  // namespace calvedo

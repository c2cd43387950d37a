#include "platform/file_ops.hpp"

#include <cerrno>

namespace calvedo {

IoErrorClass classify_errno(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
            return IoErrorClass::not_found;
        case EACCES:
        case EPERM:
        case EROFS:
            return IoErrorClass::permission;
        case EEXIST:
            return IoErrorClass::exists;
        case EINTR:
            return IoErrorClass::interrupted;
        default:
            return IoErrorClass::other;
    }
}

std::string_view io_error_class_word(IoErrorClass kind) {
    switch (kind) {
        case IoErrorClass::not_found:
            return "not_found";
        case IoErrorClass::permission:
            return "permission";
        case IoErrorClass::sharing:
            return "sharing";
        case IoErrorClass::exists:
            return "exists";
        case IoErrorClass::interrupted:
            return "interrupted";
        case IoErrorClass::other:
            break;
    }
    return "other";
}

IoErrorClass classify_windows_error(std::uint32_t code) {
    switch (code) {
        case 2:   // file not found
        case 3:   // path not found
        case 15:  // invalid drive
        case 53:  // bad network path
        case 67:  // bad network name
            return IoErrorClass::not_found;
        case 5:      // access denied
        case 19:     // write-protected medium
        case 10013:  // socket access denied
            return IoErrorClass::permission;
        case 32:  // sharing violation
        case 33:  // lock violation
            return IoErrorClass::sharing;
        case 80:   // file exists
        case 183:  // already exists
            return IoErrorClass::exists;
        default:
            return IoErrorClass::other;
    }
}

std::filesystem::path without_final_separators(std::filesystem::path path) {
    while (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

}  // namespace calvedo

#include <sys/stat.h>

#include <string>

#include "platform/file_kind.hpp"

namespace calvedo {

FileInfo file_info(std::string_view path) {
    struct stat info {};
    if (path.empty() || ::stat(std::string(path).c_str(), &info) != 0) return {};
    FileInfo out;
    out.kind = S_ISREG(info.st_mode)   ? FileKind::regular
               : S_ISDIR(info.st_mode) ? FileKind::folder
                                       : FileKind::other;
    out.executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    return out;
}

}  // namespace calvedo

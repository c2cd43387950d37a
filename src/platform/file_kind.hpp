#pragma once

#include <string_view>

namespace calvedo {

enum class FileKind { missing, regular, folder, other };

// What a path names, links followed. Any failure of the query counts as missing: detection treats a file it
// cannot look at as not there.
struct FileInfo {
    FileKind kind = FileKind::missing;
    bool executable = false;  // Posix: any execute bit; Windows has none, the name's suffix decides there
};

FileInfo file_info(std::string_view path);

}  // namespace calvedo

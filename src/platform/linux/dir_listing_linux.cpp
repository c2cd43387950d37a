#include <dirent.h>

#include <cstring>
#include <memory>

#include "platform/dir_listing.hpp"

namespace calvedo {

std::vector<std::string> list_dir(std::string_view folder, PathStyle style) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(std::string(folder).c_str()), closedir);
    if (!dir) return out;
    // readdir gives the file system's own order, which is the order the rest of the program relies on.
    while (dirent* entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        out.push_back(join_path(folder, entry->d_name, style));
    }
    return out;
}

}  // namespace calvedo

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/path_style.hpp"

namespace calvedo {

// The full paths of a folder's entries (files and folders alike) in the order the file system lists them;
// empty when the folder is missing or unreadable. An entry that cannot be read is skipped.
std::vector<std::string> list_dir(std::string_view folder, PathStyle style = native_path_style());

}  // namespace calvedo

#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace calvedo {

// Appends `bytes` to the file, creating it if missing, with the file opened for this call only, so that
// others may rename, read or delete it between calls. A write interrupted by a signal is repeated.
std::error_code append_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace calvedo

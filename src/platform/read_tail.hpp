#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_ops.hpp"

namespace calvedo {

// The last `max_bytes` bytes of a file (all of it when smaller), read to the end as it stands; none when the
// file does not exist. A read cut short by a signal is repeated.
std::expected<std::optional<std::string>, IoError> read_file_tail(const std::filesystem::path& path,
                                                                  std::size_t max_bytes);

}  // namespace calvedo

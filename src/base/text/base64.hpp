#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// Standard Base64 (RFC 4648, with padding).
std::string encode_base64(std::string_view bytes);
// None for anything but complete standard Base64 text.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace calvedo

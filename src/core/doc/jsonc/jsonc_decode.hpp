#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/doc/jsonc/jsonc_index.hpp"

namespace calvedo::jsonc {

// A string token with its quotes, escapes decoded. A surrogate escape without its partner becomes U+FFFD:
// the result stays valid UTF-8 for every later step, and no peer can tell which half it was.
std::string decode_string(std::string_view quoted);

// A number token: an integer that fits 64 bits stays an integer (unsigned when not negative, as the JSON
// library reads it); a longer integer, a fraction or an exponent gives a double. Beyond the double range
// the value rounds as IEEE arithmetic rounds it: to an infinity above, to a signed zero below.
Json decode_number(std::string_view token);

// The value at `node` as a plain JSON value; of duplicate member names the last value counts.
Json decode_node(const JsoncIndex& index, std::uint32_t node);

}  // namespace calvedo::jsonc

#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo::toml {

// The TOML text of a new value, in TOML 1.0 syntax (the tools' own readers are 1.0): null as the
// empty string (TOML has no null), integers in decimal, an unsigned integer beyond the signed 64-bit
// range as the nearest float, floats in the shortest text that reads back as the same number and
// always with a fraction or an exponent (1.0, not 1), strings as basic strings with 1.0 escapes only,
// arrays as [a, b], objects as inline tables on one line, { k = v, k2 = v2 }, without trailing comma.
std::string json_to_toml_value(const Json& value);

// A key as TOML writes it: bare when every character allows it, else a basic string.
std::string toml_key(std::string_view name);

// A basic string holding the text; bytes that are not valid UTF-8 become U+FFFD.
std::string toml_basic_string(std::string_view text);

}  // namespace calvedo::toml

#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// sha256_hex of the value's canonical compact text: members sorted by their names' UTF-8 bytes at every
// depth, no white space, non-ASCII and "/" unescaped, control characters as \u00xx, floating-point numbers
// in the shortest form that reads back (1.0 for one). Equal by values_equal means an equal fingerprint.
std::string value_fingerprint(const Json& value);

// The canonical text that value_fingerprint hashes.
std::string fingerprint_text(const Json& value);

}  // namespace calvedo

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/keys/fail_kind.hpp"

namespace calvedo {

// Cleans a pasted key and gives it the service's key prefix when it lacks it; empty when nothing usable remains.
std::string normalize_key(std::string_view pasted, std::string_view prefix);

// Whether a cleaned key has an acceptable shape (12 to 256 bytes of printable ASCII without the blank).
bool key_shape_ok(std::string_view key);

// How a stored key is shown: the first 6 characters, "…" and the last 4, or the prefix and "…".
std::string mask_key(std::string_view key, std::string_view prefix);

// The class of a failed service answer from its status and body.
FailKind classify_failure(std::uint16_t status, std::string_view body);

}  // namespace calvedo

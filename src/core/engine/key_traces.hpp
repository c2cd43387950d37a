#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace calvedo {

// The keys of a record are known by their fingerprints only (value_fingerprint of the key text).

// Whether the value is one of the keys.
bool is_one_of_keys(const Json& value, const std::vector<std::string>& key_prints);

// The value without every object member and list element that holds one of the keys, at any depth; none
// when the value itself is one. A value that the program keeps in a file it no longer connects, or keeps in
// its record, must not carry the program's key.
std::optional<Json> without_keys(const Json& value, const std::vector<std::string>& key_prints);

}  // namespace calvedo

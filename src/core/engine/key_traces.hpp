#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The value with every text that is one of the keys replaced by `key`, at any depth.
Json with_key_replaced(const Json& value, const std::vector<std::string>& key_prints, const std::string& key);

// The texts in the bytes that are one of the keys, each once. Keys are found by the service's key prefix,
// wherever they stand (a value, a comment), so that bytes the program keeps can be cut at every one of them.
std::vector<std::string> key_texts_in(std::string_view bytes, const std::vector<std::string>& key_prints);

}  // namespace calvedo

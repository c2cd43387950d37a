#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace calvedo {

// Objects keep the order in which members were added: answers, request bodies and change records
// are all compared by peers and tests member for member.
using Json = nlohmann::ordered_json;

// A path of member names from a document's root, compared byte for byte.
using KeyPath = std::vector<std::string>;

}  // namespace calvedo

#include "core/engine/key_traces.hpp"

#include <algorithm>

#include "core/engine/fingerprint.hpp"

namespace calvedo {

bool is_one_of_keys(const Json& value, const std::vector<std::string>& key_prints) {
    return value.is_string() &&
           std::find(key_prints.begin(), key_prints.end(), value_fingerprint(value)) != key_prints.end();
}

std::optional<Json> without_keys(const Json& value, const std::vector<std::string>& key_prints) {
    if (key_prints.empty()) return value;
    if (is_one_of_keys(value, key_prints)) return std::nullopt;
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [name, member] : value.items())
            if (auto kept = without_keys(member, key_prints)) out[name] = std::move(*kept);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            if (auto kept = without_keys(element, key_prints)) out.push_back(std::move(*kept));
        return out;
    }
    return value;
}

}  // namespace calvedo

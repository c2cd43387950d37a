#include "core/engine/key_traces.hpp"

#include <algorithm>

#include "core/brand.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/keys/key_rules.hpp"

namespace calvedo {

namespace {

bool key_char(char c) {
    return c >= 0x21 && c <= 0x7E;
}

}  // namespace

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

Json with_key_replaced(const Json& value, const std::vector<std::string>& key_prints,
                       const std::string& key) {
    if (key_prints.empty()) return value;
    if (is_one_of_keys(value, key_prints)) return Json(key);
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [name, member] : value.items())
            out[name] = with_key_replaced(member, key_prints, key);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(with_key_replaced(element, key_prints, key));
        return out;
    }
    return value;
}

std::vector<std::string> key_texts_in(std::string_view bytes, const std::vector<std::string>& key_prints) {
    std::vector<std::string> found;
    const std::string& prefix = key_prefix();
    if (key_prints.empty() || prefix.empty()) return found;
    for (auto at = bytes.find(prefix); at != std::string_view::npos; at = bytes.find(prefix, at + 1)) {
        // Every length a key may have, within the run of characters a key may hold: the characters around a
        // key in a file (a quote, a comma) may be key characters too.
        std::size_t run = 0;
        while (at + run < bytes.size() && run < 256 && key_char(bytes[at + run]))
            ++run;
        for (std::size_t length = run; length >= prefix.size() && length > 0; --length) {
            const std::string candidate(bytes.substr(at, length));
            if (!key_shape_ok(candidate)) continue;
            if (!is_one_of_keys(Json(candidate), key_prints)) continue;
            if (std::find(found.begin(), found.end(), candidate) == found.end()) found.push_back(candidate);
            break;
        }
    }
    return found;
}

}  // namespace calvedo

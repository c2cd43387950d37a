/*
 * Compares a tool's document with what the record says was written there, by the fingerprint of
 * each value, and finds which containers above a key are missing.
 */
#include "core/engine/record_fields.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/engine/fingerprint.hpp"
#include "core/engine/shared_list.hpp"

namespace calvedo {

// "name" counts only as exactly model/name; the other names count at the end of a path of any
// depth.
bool is_updatable_key(const KeyPath& path) {
    static constexpr std::array<std::string_view, 5> kUpdatableLastKeys = {
        "model", "entries", "default_model", "inferenceModels", "inferenceGatewayApiKey"};
    if (path.empty()) return false;
    if (path.size() == 2 && path[0] == "model" && path[1] == "name") return true;
    return std::find(kUpdatableLastKeys.begin(), kUpdatableLastKeys.end(), path.back()) !=
           kUpdatableLastKeys.end();
}

bool field_intact(const Document& document, const Field& field) {
    const auto value = get_value(document, field.path);
    // An absent key is intact only if the system removed it.
    if (!value) return !field.ours.has_value();
    return field.ours.has_value() && *field.ours == value_fingerprint(*value);
}

bool holds_program_value(const Document& document, const Field& field) {
    const auto value = get_value(document, field.path);
    // Comes before the shared list check, so a conditional list may be gone altogether.
    if (field.conditional && !value) return true;
    if (field.shared) return shared_list_intact(value, *field.shared);
    return field_intact(document, field);
}

std::vector<KeyPath> missing_parents(const Document& document, const KeyPath& path) {
    std::vector<KeyPath> missing;
    // Stops short of the full path: a/b/c checks a, then a/b.
    for (std::size_t length = 1; length < path.size(); ++length) {
        KeyPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(length));
        if (!get_value(document, prefix)) missing.push_back(std::move(prefix));
    }
    return missing;
}

}  // namespace calvedo

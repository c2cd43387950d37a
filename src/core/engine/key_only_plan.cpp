#include "core/engine/key_only_plan.hpp"

#include <algorithm>
#include <optional>

namespace calvedo {

namespace {

bool holds_text(const Json& value, const std::string& text) {
    if (value.is_string()) return value.get_ref<const std::string&>() == text;
    if (value.is_structured()) {
        for (const auto& element : value)
            if (holds_text(element, text)) return true;
    }
    return false;
}

std::optional<std::string> string_id(const Json& element) {
    if (!element.is_object()) return std::nullopt;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// The text that stands in `current` where `planned` puts the key: the key the file was connected with.
// Members are matched by name and list entries by their "id" (WorkBuddy's model entries), so a list that
// the plan would have made shorter still leads to the key.
std::optional<std::string> key_in_place(const Json& planned, const Json& current, const std::string& key) {
    if (planned.is_string()) {
        if (planned.get_ref<const std::string&>() != key || !current.is_string()) return std::nullopt;
        return current.get<std::string>();
    }
    if (planned.is_object() && current.is_object()) {
        for (const auto& [name, value] : planned.items()) {
            auto there = current.find(name);
            if (there == current.end()) continue;
            if (auto found = key_in_place(value, *there, key)) return found;
        }
    }
    if (planned.is_array() && current.is_array()) {
        for (const auto& element : planned) {
            auto id = string_id(element);
            if (!id) continue;
            for (const auto& other : current)
                if (string_id(other) == id) {
                    if (auto found = key_in_place(element, other, key)) return found;
                }
        }
    }
    return std::nullopt;
}

Json with_text_replaced(const Json& value, const std::string& from, const std::string& to) {
    if (value.is_string()) return value.get_ref<const std::string&>() == from ? Json(to) : value;
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [name, member] : value.items())
            out[name] = with_text_replaced(member, from, to);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(with_text_replaced(element, from, to));
        return out;
    }
    return value;
}

const Patch* planned_at(const std::vector<Patch>& planned, const KeyPath& path) {
    auto found =
        std::find_if(planned.begin(), planned.end(), [&](const Patch& patch) { return patch.path == path; });
    return found == planned.end() ? nullptr : &*found;
}

bool sets_key_alone(const Patch* patch, const std::string& key) {
    return patch != nullptr && patch->value && patch->value->is_string() &&
           patch->value->get_ref<const std::string&>() == key;
}

}  // namespace

std::vector<Patch> key_only_patches(const std::vector<Patch>& planned, const Document& document,
                                    const FileRecord& recorded, const std::string& key) {
    std::optional<std::string> old_key;
    for (const auto& patch : planned) {
        if (!patch.value || !holds_text(*patch.value, key)) continue;
        auto current = get_value(document, patch.path);
        if (!current) continue;
        old_key = key_in_place(*patch.value, *current, key);
        // An empty text is no key, and replacing every empty text would reach values that carry none.
        if (old_key && !old_key->empty()) break;
        old_key.reset();
    }

    std::vector<Patch> out;
    for (const auto& field : recorded.fields) {
        if (!field.ours) continue;  // a removal carries no key
        // A list the program shares with the user stays shared, and a value written only because the user had
        // it stays the user's to take away: the record keeps saying so after the key changes.
        const bool shared = field.shared.has_value();
        if (sets_key_alone(planned_at(planned, field.path), key)) {
            out.push_back({field.path, Json(key), shared, field.conditional});
            continue;
        }
        if (!old_key) continue;
        auto current = get_value(document, field.path);
        if (current && holds_text(*current, *old_key))
            out.push_back(
                {field.path, with_text_replaced(*current, *old_key, key), shared, field.conditional});
    }
    for (const auto& patch : planned) {
        bool recorded_here = std::any_of(recorded.fields.begin(), recorded.fields.end(),
                                         [&](const Field& field) { return field.path == patch.path; });
        if (!recorded_here && sets_key_alone(&patch, key)) out.push_back(patch);
    }
    return out;
}

}  // namespace calvedo

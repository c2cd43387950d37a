#include "core/engine/change_values.hpp"

#include <algorithm>

#include "core/doc/document.hpp"
#include "core/engine/fingerprint.hpp"

namespace calvedo {

namespace {

std::optional<Document> parsed(FileFormat format, const std::optional<std::string>& bytes) {
    auto document = parse_document(format, bytes ? std::optional<std::string_view>(*bytes) : std::nullopt);
    if (!document) return std::nullopt;
    return std::move(*document);
}

std::optional<std::string> print_of(const std::optional<Json>& value) {
    if (!value || value->is_null()) return std::nullopt;
    return value_fingerprint(*value);
}

// The fingerprints of a list's elements; none for a value that is no list. No value is an empty list.
std::optional<std::vector<std::string>> element_prints(const std::optional<Json>& value) {
    std::vector<std::string> out;
    if (!value || value->is_null()) return out;
    if (!value->is_array()) return std::nullopt;
    for (const auto& element : *value)
        out.push_back(value_fingerprint(element));
    return out;
}

bool holds(const std::vector<std::string>& list, const std::string& print) {
    return std::find(list.begin(), list.end(), print) != list.end();
}

std::vector<std::string> missing_from(const std::vector<std::string>& from,
                                      const std::vector<std::string>& in) {
    std::vector<std::string> out;
    for (const auto& print : from)
        if (!holds(in, print) && !holds(out, print)) out.push_back(print);
    return out;
}

// The side of one changed value that `now` holds.
ChangeSide side_of(const ValueChange& change, const std::optional<Json>& now) {
    const auto print = print_of(now);
    if (print == change.now) return ChangeSide::made;
    if (print == change.was) return ChangeSide::unmade;
    if (change.gone.empty() && change.added.empty()) return ChangeSide::neither;
    const auto elements = element_prints(now);
    if (!elements) return ChangeSide::neither;
    auto all_in = [&](const std::vector<std::string>& prints) {
        return std::all_of(prints.begin(), prints.end(),
                           [&](const std::string& p) { return holds(*elements, p); });
    };
    auto none_in = [&](const std::vector<std::string>& prints) {
        return std::none_of(prints.begin(), prints.end(),
                            [&](const std::string& p) { return holds(*elements, p); });
    };
    if (all_in(change.added) && none_in(change.gone)) return ChangeSide::made;
    if (all_in(change.gone) && none_in(change.added)) return ChangeSide::unmade;
    return ChangeSide::neither;
}

}  // namespace

std::optional<std::vector<ValueChange>> values_changed(FileFormat format,
                                                       const std::optional<std::string>& before,
                                                       const std::optional<std::string>& after,
                                                       const std::vector<KeyPath>& keys) {
    const auto was = parsed(format, before);
    const auto now = parsed(format, after);
    if (!was || !now) return std::nullopt;
    std::vector<ValueChange> out;
    for (const auto& key : keys) {
        if (std::any_of(out.begin(), out.end(), [&](const ValueChange& v) { return v.path == key; }))
            continue;
        const auto old_value = get_value(*was, key);
        const auto new_value = get_value(*now, key);
        ValueChange change{key, print_of(old_value), print_of(new_value), {}, {}};
        if (change.was == change.now) continue;
        const auto old_elements = element_prints(old_value);
        const auto new_elements = element_prints(new_value);
        if (old_elements && new_elements) {
            change.gone = missing_from(*old_elements, *new_elements);
            change.added = missing_from(*new_elements, *old_elements);
        }
        out.push_back(std::move(change));
    }
    return out;
}

ChangeSide side_carried(const PendingFileChange& change, const std::optional<std::string>& bytes) {
    if (!change.values) return ChangeSide::neither;
    if (change.values->empty()) return ChangeSide::made;
    const auto document = parsed(change.format, bytes);
    if (!document) return ChangeSide::neither;
    bool made = false, unmade = false;
    for (const auto& value : *change.values) {
        switch (side_of(value, get_value(*document, value.path))) {
            case ChangeSide::made:
                made = true;
                break;
            case ChangeSide::unmade:
                unmade = true;
                break;
            case ChangeSide::neither:
                break;
        }
    }
    if (made == unmade) return ChangeSide::neither;
    return made ? ChangeSide::made : ChangeSide::unmade;
}

}  // namespace calvedo

#include "core/engine/shared_list.hpp"

#include <algorithm>

#include "core/doc/values_equal.hpp"
#include "core/engine/fingerprint.hpp"

namespace calvedo {

namespace {

bool contains(const std::vector<std::string>& prints, const std::string& print) {
    return std::find(prints.begin(), prints.end(), print) != prints.end();
}

bool holds(const Json& list, const Json& element) {
    return std::any_of(list.begin(), list.end(), [&](const Json& e) { return values_equal(e, element); });
}

}  // namespace

SharedList share_list(const std::optional<Json>& current, const Json& planned,
                      const std::optional<SharedList>& earlier) {
    const Json before = current && current->is_array() ? *current : Json::array();
    SharedList shared;
    for (const auto& element : planned) {
        const std::string print = value_fingerprint(element);
        const bool new_here = !holds(before, element);
        const bool ours_before = earlier && contains(earlier->added, print);
        if ((new_here || ours_before) && !contains(shared.added, print)) shared.added.push_back(print);
    }
    if (earlier) shared.dropped = earlier->dropped;
    for (const auto& element : before) {
        if (holds(planned, element)) continue;
        if (earlier && contains(earlier->added, value_fingerprint(element))) continue;  // the program's own
        if (!holds(Json(shared.dropped), element)) shared.dropped.push_back(element);
    }
    return shared;
}

bool shared_list_intact(const std::optional<Json>& current, const SharedList& shared) {
    if (!current || !current->is_array()) return shared.added.empty();
    for (const auto& print : shared.added) {
        bool there = std::any_of(current->begin(), current->end(),
                                 [&](const Json& e) { return value_fingerprint(e) == print; });
        if (!there) return false;
    }
    return true;
}

Json restored_list(const Json& current, const std::optional<Json>& before, const SharedList& shared) {
    Json out = Json::array();
    for (const auto& element : current)
        if (!contains(shared.added, value_fingerprint(element))) out.push_back(element);
    const Json old = before && before->is_array() ? *before : Json::array();
    for (const auto& element : shared.dropped) {
        if (holds(out, element)) continue;
        // Back where it stood before the first connect, after the elements that stood before it there.
        std::size_t at = out.size();
        for (std::size_t i = 0; i < old.size(); ++i) {
            if (!values_equal(old[i], element)) continue;
            std::size_t earlier = 0;
            for (std::size_t j = 0; j < i; ++j)
                if (holds(out, old[j])) ++earlier;
            at = std::min(out.size(), earlier);
            break;
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), element);
    }
    return out;
}

}  // namespace calvedo

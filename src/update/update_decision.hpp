#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/rules/rules.hpp"
#include "update/updater.hpp"

namespace calvedo {

// The answer of check_update.
struct UpdateState {
    bool available = false;
    std::string version;
    bool required = false;
    bool checked = false;
    bool operator==(const UpdateState&) const = default;
};
Json update_state_json(const UpdateState& state);

// What the updater's check found: the offered version, none, or the kind of its failure.
using UpdaterResult = std::expected<std::optional<std::string>, UpdateFailure>;

struct UpdateDecision {
    UpdateState state;
    std::optional<UpdateFailure> failure;  // set: the check failed with this kind
};

// Combines the updater's result with the rules in force: an offered version must parse and meet the
// minimum; with none on offer, the running version must meet the minimum and the rules must name no newer
// one. Every failure answers with the rules' latest version and `checked` false.
UpdateDecision decide_update(const UpdaterResult& updater, const Rules& rules);

}  // namespace calvedo

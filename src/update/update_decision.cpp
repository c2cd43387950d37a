/*
 * Settles one answer from two sources, the updater's result and the rules in force, and treats any
 * disagreement between them as a failed check.
 */
#include "update/update_decision.hpp"

#include "core/product_constants.hpp"
#include "update/version_compare.hpp"

namespace calvedo {

Json update_state_json(const UpdateState& state) {
    Json out = Json::object();
    out["available"] = state.available;
    out["version"] = state.version;
    out["required"] = state.required;
    out["checked"] = state.checked;
    return out;
}

UpdateDecision decide_update(const UpdaterResult& updater, const Rules& rules) {
    const bool allowed = version_allowed(rules, kAppVersion);
    auto failed = [&](UpdateFailure kind) {
        // The running version's standing is worked out before the updater's result is looked at,
        // so `required` is right even when the check failed.
        return UpdateDecision{{is_newer_version(rules.latest), rules.latest, !allowed, false}, kind};
    };
    if (!updater) return failed(updater.error());
    if (const auto& offered = *updater) {
        if (!parse_semver(*offered) || !version_allowed(rules, *offered)) return failed(UpdateFailure::check);
        return {{true, *offered, !allowed, true}, std::nullopt};
    }
    if (!allowed || is_newer_version(rules.latest)) return failed(UpdateFailure::check);
    // Both constants hold here: a running version below the minimum has already returned as a
    // failure.
    return {{false, kAppVersion, false, true}, std::nullopt};
}

}  // namespace calvedo

#include <system_error>
#include <thread>

#include "app/commands/commands.hpp"
#include "core/api/rules_fetch.hpp"
#include "core/diag/reports.hpp"
#include "core/state/app.hpp"
#include "platform/thread_start.hpp"
#include "update/update_decision.hpp"

namespace calvedo {

namespace {

// Runs `beside` on a thread of its own while `here` runs on this one, and returns when both have ended;
// without a thread to spare, one after the other. Both wait on the network, so side by side the check takes
// as long as the slower of them. Not a task of the runtime: this task would wait for it, and a pool whose
// workers all wait so would never run it.
template <class Beside, class Here>
void run_side_by_side(Beside beside, Here here) {
    std::thread other;
    try {
        other = start_thread(beside);
    } catch (const std::system_error&) {
        beside();
        here();
        return;
    }
    here();
    other.join();
}

// What the decision needs of the updater's answer: the version on offer, none, or the failure.
UpdaterResult offered_version(const std::expected<std::optional<UpdateOffer>, UpdateFailure>& found) {
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::optional<std::string>();
    return std::optional<std::string>((*found)->version);
}

}  // namespace

CommandResult check_update_command(App& app) {
    std::expected<std::optional<UpdateOffer>, UpdateFailure> found = std::unexpected(UpdateFailure::check);
    run_side_by_side([&app] { fetch_rules(app); }, [&app, &found] { found = check_updater(app); });
    // Taken after the rules fetch has stored its result, so a fetched document already counts.
    const UpdateDecision decision = decide_update(offered_version(found), rules_snapshot(app));
    if (decision.failure) {
        const std::string word(update_failure_word(*decision.failure));
        log_event(*app.logger, LogLevel::error, "update_check", {{"result", word}});
        queue_report(app, "error", "update", word);
    } else if (decision.state.available) {
        log_event(*app.logger, LogLevel::info, "update_check",
                  {{"result", "available"}, {"version", decision.state.version}});
    } else {
        log_event(*app.logger, LogLevel::info, "update_check", {{"result", "current"}});
    }
    return update_state_json(decision.state);
}

}  // namespace calvedo

#include "app/commands/commands.hpp"
#include "core/diag/operation_log.hpp"
#include "core/state/app.hpp"
#include "core/tools/cherry_import_link.hpp"

namespace calvedo {

namespace {

std::expected<void, Problem> hand_over_key(App& app) {
    if (auto gate = check_min_version(app); !gate) return std::unexpected(gate.error());
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return std::unexpected(Problem::keychain());
    if (!*stored) return std::unexpected(Problem::no_key());
    // No handler for the scheme means no Cherry Studio to receive the key: refused, and the link goes nowhere
    // else (a browser given it would hold the key).
    const std::string link = cherry_import_link(*app.brand, app.origin, **stored);
    if (app.shell == nullptr || !app.shell->open_url(link)) return std::unexpected(Problem::refused());
    return {};
}

}  // namespace

CommandResult import_tool_command(App& app, const std::string& tool) {
    if (tool != "ch") return reject_with(Problem::refused());
    auto outcome = hand_over_key(app);
    std::optional<Problem> problem;
    if (!outcome) problem = outcome.error();
    log_operation(app, "cherry_import", {{"tool", "ch"}}, problem);
    if (!problem) return Json(nullptr);
    report_tool_problem(app, "connect", "ch", problem_code(*problem));
    return reject_with(*problem);
}

}  // namespace calvedo

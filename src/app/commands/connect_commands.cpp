#include <algorithm>

#include "app/commands/commands.hpp"
#include "core/diag/operation_log.hpp"
#include "core/engine/connect_engine.hpp"
#include "core/engine/restore_engine.hpp"
#include "core/engine/tool_status.hpp"
#include "core/state/app.hpp"
#include "core/tools/model_offers.hpp"
#include "core/tools/tool_table.hpp"

namespace calvedo {

namespace {

// The checks between taking the lock and the engine; the first problem found ends the connect.
std::expected<std::string, Problem> connect_preconditions(App& app, const std::string& tool,
                                                          const std::string& model) {
    if (auto gate = check_min_version(app); !gate) return std::unexpected(gate.error());
    if (tool_blocked(rules_snapshot(app), tool)) return std::unexpected(Problem::blocked());
    auto offered = models_for_tool(app, tool);
    if (std::find(offered.begin(), offered.end(), model) == offered.end())
        return std::unexpected(Problem::refused());
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return std::unexpected(Problem::keychain());
    if (!*stored) return std::unexpected(Problem::no_key());
    return **stored;
}

}  // namespace

CommandResult connect_command(App& app, const std::string& tool, const std::string& model,
                              bool update_model) {
    if (auto writable = writable_tool(tool); !writable) return reject_with(writable.error());
    const std::string operation = update_model ? "update_models" : "connect";

    std::lock_guard lock(app.op_lock);
    std::optional<Problem> problem;
    if (auto key = connect_preconditions(app, tool, model); !key) {
        problem = key.error();
        log_operation(app, operation, {{"tool", tool}}, problem);
    } else if (auto done = apply_connection(app, operation, tool, model, *key); !done) {
        problem = done.error();
    }
    if (!problem) return Json(nullptr);
    report_tool_problem(app, "connect", tool, problem_code(*problem));
    return reject_with(*problem);
}

CommandResult restore_command(App& app, const std::string& tool) {
    if (auto writable = writable_tool(tool); !writable) return reject_with(writable.error());
    std::lock_guard lock(app.op_lock);
    auto kept = restore_tool(app, tool);
    if (!kept) return reject_with(kept.error());
    Json out = Json::array();
    for (const auto& entry : *kept)
        out.push_back(display_path(app, entry));
    return out;
}

CommandResult restore_all_command(App& app) {
    std::lock_guard lock(app.op_lock);
    return restore_all_result_to_json(restore_all_tools(app));
}

}  // namespace calvedo

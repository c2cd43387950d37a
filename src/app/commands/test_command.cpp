#include <chrono>

#include "app/commands/commands.hpp"
#include "core/api/connection_probe.hpp"
#include "core/diag/operation_log.hpp"
#include "core/state/app.hpp"
#include "core/tools/tool_table.hpp"

namespace calvedo {

namespace {

std::expected<void, Problem> run_probe(App& app, const std::string& tool, const std::string& model) {
    if (auto gate = check_min_version(app); !gate) return std::unexpected(gate.error());
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return std::unexpected(Problem::keychain());
    if (!*stored) return std::unexpected(Problem::no_key());
    if (auto sent = send_probe(app, **stored, tool, model); !sent)
        return std::unexpected(Problem::api(sent.error()));
    return {};
}

}  // namespace

CommandResult test_command(App& app, const std::string& tool, const std::string& model) {
    if (auto writable = writable_tool(tool); !writable) return reject_with(writable.error());
    const auto start = std::chrono::steady_clock::now();
    auto outcome = run_probe(app, tool, model);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

    const std::string result = outcome ? std::string("ok") : problem_code(outcome.error());
    log_event(*app.logger, outcome ? LogLevel::info : LogLevel::error, "connection_test",
              {{"tool", tool},
               {"model", model},
               {"result", result},
               {"elapsed_ms", std::to_string(elapsed.count() > 0 ? elapsed.count() : 0)}});
    if (outcome) return Json(nullptr);
    // The report speaks of the service's answer; a test that never asked the service counts as busy.
    const Problem& problem = outcome.error();
    report_tool_problem(
        app, "test", tool,
        problem.type == ProblemType::api ? std::string(fail_kind_word(problem.fail)) : "busy");
    return reject_with(problem);
}

}  // namespace calvedo

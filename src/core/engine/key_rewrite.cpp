#include "core/engine/key_rewrite.hpp"

#include <algorithm>

#include "core/diag/operation_log.hpp"
#include "core/engine/connect_engine.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_place.hpp"
#include "core/engine/tool_status.hpp"
#include "core/state/app.hpp"
#include "core/tools/model_offers.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

std::vector<PartialFailure> rewrite_key(App& app, const std::string& key) {
    const Rules rules = rules_snapshot(app);
    std::vector<PartialFailure> failed;
    for (auto tool : kWritableToolIds) {
        // What a crash left half done is finished first, so that the status below describes the files; it
        // waits when the rewrite could not go on after it.
        auto ready = [&](const FileOps& files,
                         const std::optional<Record>& standing) -> std::expected<void, Problem> {
            if (!standing) return {};
            const ConnectScope scope =
                models_for_tool(app, tool).empty() ? ConnectScope::key_only : ConnectScope::full;
            return check_connection(app, tool, standing->model, key, scope, standing, files);
        };
        if (auto finished = finish_interrupted(app, tool, ready); !finished) {
            log_operation(app, "rewrite_key", {{"tool", std::string(tool)}}, finished.error());
            report_tool_problem(app, "connect", tool, problem_code(finished.error()));
            failed.push_back({std::string(tool), finished.error()});
            continue;
        }
        auto loaded = load_record(record_place(app, tool), *app.file_ops);
        if (!loaded) {
            Problem problem = file_problem(app, loaded.error());
            log_operation(app, "rewrite_key", {{"tool", std::string(tool)}}, problem);
            report_tool_problem(app, "connect", tool, problem_code(problem));
            failed.push_back({std::string(tool), problem});
            continue;
        }
        if (!*loaded) continue;

        ToolStatus status = inspect_tool(app, tool, app.data_dir, rules);
        if (status.flag == ToolFlag::drift) continue;

        // The model the tool uses now, when the service still offers it; else the one last connected.
        std::string model = (*loaded)->model;
        auto offered = models_for_tool(app, tool);
        if (status.model && std::find(offered.begin(), offered.end(), *status.model) != offered.end())
            model = *status.model;

        // Without a model list (none fetched, or every model hidden for the tool) a full plan would shrink
        // the tool's model lists to the one model; only the key changes then.
        const ConnectScope scope = offered.empty() ? ConnectScope::key_only : ConnectScope::full;
        if (auto done = apply_connection(app, "rewrite_key", tool, model, key, scope); !done) {
            report_tool_problem(app, "connect", tool, problem_code(done.error()));
            failed.push_back({std::string(tool), done.error()});
        }
    }
    return failed;
}

}  // namespace calvedo

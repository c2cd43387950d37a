#include "core/diag/operation_log.hpp"

#include <array>

#include "core/diag/reports.hpp"
#include "core/state/app.hpp"

namespace calvedo {

void log_operation(const App& app, std::string_view event, LogFields fields,
                   const std::optional<Problem>& problem) {
    if (!problem) {
        fields.emplace_back("result", "ok");
        log_event(*app.logger, LogLevel::info, event, fields);
        return;
    }
    fields.emplace_back("result", "failed");
    fields.emplace_back("problem", problem_code(*problem));
    if (problem->type == ProblemType::file && problem->error.kind != FileErrorKind::record) {
        fields.emplace_back("file", problem->error.file);
        if (problem->error.kind == FileErrorKind::parse && problem->error.line > 0)
            fields.emplace_back("line", std::to_string(problem->error.line));
    }
    log_event(*app.logger, LogLevel::error, event, fields);
}

void report_tool_problem(App& app, std::string_view kind, std::string_view tool, std::string_view code) {
    static constexpr std::array<std::string_view, 8> kReportable = {"cc", "cx", "oc", "cd",
                                                                    "km", "gm", "wb", "ch"};
    bool reportable = false;
    for (auto id : kReportable)
        reportable = reportable || id == tool;
    if (!reportable) return;
    (void)queue_report(app, "error", kind, std::string(tool) + ":" + std::string(code));
}

Problem file_problem(const App& app, const FileError& error) {
    std::string shown = error.kind == FileErrorKind::record ? std::string() : display_path(app, error.file);
    return Problem::file_problem(std::move(shown), error);
}

}  // namespace calvedo

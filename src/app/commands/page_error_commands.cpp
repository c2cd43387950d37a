#include "app/commands/commands.hpp"
#include "core/diag/reports.hpp"
#include "core/state/app.hpp"

namespace calvedo {

CommandResult report_command(App& app, const std::string& event, const std::string& kind,
                             const std::string& code) {
    (void)queue_report(app, event, kind, code);
    return Json(nullptr);
}

CommandResult log_ui_error_command(App& app, const std::string& message, const std::string& stack) {
    log_event(*app.logger, LogLevel::error, "ui_error", {{"message", message}, {"stack", stack}});
    return Json(nullptr);
}

}  // namespace calvedo

#pragma once

#include <optional>
#include <string>

#include "app/commands/command_result.hpp"

namespace calvedo {

struct App;

// One function per command; the dispatcher has already read and checked the arguments.
CommandResult boot_command(App& app);
CommandResult tools_command(App& app);
CommandResult models_command(App& app);
CommandResult balance_command(App& app);
CommandResult check_key_command(App& app, const std::string& input);
CommandResult save_key_command(App& app, const std::string& input);
CommandResult retry_key_command(App& app);
CommandResult remove_key_command(App& app);
CommandResult connect_command(App& app, const std::string& tool, const std::string& model, bool update_model);
CommandResult restore_command(App& app, const std::string& tool);
CommandResult restore_all_command(App& app);
CommandResult track_command(App& app, const std::string& name, const std::string& anonymous,
                            const std::string& detail);
CommandResult report_command(App& app, const std::string& event, const std::string& kind,
                             const std::string& code);
CommandResult log_ui_error_command(App& app, const std::string& message, const std::string& stack);
CommandResult test_command(App& app, const std::string& tool, const std::string& model);
CommandResult import_tool_command(App& app, const std::string& tool);
CommandResult open_command(App& app, const std::string& page, const std::string& lang);
CommandResult upload_logs_command(App& app);
CommandResult check_update_command(App& app);
// Nothing when the installer has been started: the process ends and the page gets no answer.
std::optional<CommandResult> install_update_command(App& app);

}  // namespace calvedo

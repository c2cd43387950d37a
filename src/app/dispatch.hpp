#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "base/json.hpp"

namespace calvedo {

struct App;

// Settles the page's promise: resolve with `value` when ok, else reject with it (a Problem object or a text).
using Responder = std::function<void(bool ok, Json value)>;

struct Invocation {
    std::string command;
    CommandArgs args;
    Responder respond;
};

enum class CommandId {
    boot,
    tools,
    models,
    balance,
    check_key,
    save_key,
    retry_key,
    connect,
    restore,
    restore_all,
    remove_key,
    test,
    check_update,
    install_update,
    restart,
    open,
    import_tool,
    upload_logs,
    log_ui_error,
    track,
    report
};

// The command a name denotes, compared byte for byte. Runs on the shell's main thread, so it allocates
// nothing: it switches on the length and compares with the few names of that length.
std::optional<CommandId> command_id(std::string_view name);

// Starts the command as a task and returns at once; false for an unknown name (the shell then rejects the
// invocation with unknown_command_text). The task answers through the invocation's responder.
bool dispatch_command(App& app, Invocation invocation);

std::string unknown_command_text(std::string_view name);

}  // namespace calvedo

#include "app/dispatch.hpp"

#include <array>

#include "app/commands/commands.hpp"
#include "core/state/app.hpp"

namespace calvedo {

std::optional<CommandId> command_id(std::string_view name) {
    using enum CommandId;
    switch (name.size()) {
        case 4:
            if (name == "boot") return boot;
            if (name == "test") return test;
            if (name == "open") return open;
            break;
        case 5:
            if (name == "tools") return tools;
            if (name == "track") return track;
            break;
        case 6:
            if (name == "models") return models;
            if (name == "report") return report;
            break;
        case 7:
            if (name == "balance") return balance;
            if (name == "connect") return connect;
            if (name == "restore") return restore;
            if (name == "restart") return restart;
            break;
        case 8:
            if (name == "save_key") return save_key;
            break;
        case 9:
            if (name == "check_key") return check_key;
            if (name == "retry_key") return retry_key;
            break;
        case 10:
            if (name == "remove_key") return remove_key;
            break;
        case 11:
            if (name == "restore_all") return restore_all;
            if (name == "import_tool") return import_tool;
            if (name == "upload_logs") return upload_logs;
            break;
        case 12:
            if (name == "check_update") return check_update;
            if (name == "log_ui_error") return log_ui_error;
            break;
        case 14:
            if (name == "install_update") return install_update;
            break;
        default:
            break;
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

namespace {

// Reads the listed text arguments in order; the first failure becomes the invocation's rejection.
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> read_texts(
    const ArgReader& reader, const std::array<std::string_view, N>& names) {
    std::array<std::string, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        auto value = reader.text(names[i]);
        if (!value) return std::unexpected(value.error());
        values[i] = std::move(*value);
    }
    return values;
}

CommandResult not_built_yet(std::string_view name) {
    return std::unexpected(Json("command " + std::string(name) + " is not available in this build yet"));
}

// Runs on a task thread. Returns nothing for a command that never answers (restart).
std::optional<CommandResult> run_command(App& app, CommandId id, const std::string& name,
                                         const CommandArgs& args) {
    ArgReader reader(name, args);
    auto rejected = [](const std::string& text) {
        return std::optional<CommandResult>(std::unexpected(Json(text)));
    };
    switch (id) {
        case CommandId::boot:
            return boot_command(app);
        case CommandId::tools:
            return tools_command(app);
        case CommandId::models:
            return models_command(app);
        case CommandId::balance:
            return balance_command(app);
        case CommandId::track: {
            auto a = read_texts<3>(reader, {"name", "anonymous", "detail"});
            if (!a) return rejected(a.error());
            return track_command(app, (*a)[0], (*a)[1], (*a)[2]);
        }
        case CommandId::report: {
            auto a = read_texts<3>(reader, {"event", "kind", "code"});
            if (!a) return rejected(a.error());
            return report_command(app, (*a)[0], (*a)[1], (*a)[2]);
        }
        case CommandId::log_ui_error: {
            auto a = read_texts<2>(reader, {"message", "stack"});
            if (!a) return rejected(a.error());
            return log_ui_error_command(app, (*a)[0], (*a)[1]);
        }
        case CommandId::restart:
            if (app.shell != nullptr) app.shell->restart();
            return std::nullopt;
        case CommandId::check_key: {
            auto a = read_texts<1>(reader, {"input"});
            if (!a) return rejected(a.error());
            return check_key_command(app, (*a)[0]);
        }
        case CommandId::save_key: {
            auto a = read_texts<1>(reader, {"input"});
            if (!a) return rejected(a.error());
            return save_key_command(app, (*a)[0]);
        }
        case CommandId::retry_key:
            return retry_key_command(app);
        case CommandId::remove_key:
            return remove_key_command(app);
        case CommandId::connect: {
            auto a = read_texts<2>(reader, {"tool", "model"});
            if (!a) return rejected(a.error());
            auto update = reader.optional_bool("updateModel");
            if (!update) return rejected(update.error());
            return connect_command(app, (*a)[0], (*a)[1], update->value_or(false));
        }
        case CommandId::restore: {
            auto a = read_texts<1>(reader, {"tool"});
            if (!a) return rejected(a.error());
            return restore_command(app, (*a)[0]);
        }
        case CommandId::restore_all:
            return restore_all_command(app);
        case CommandId::import_tool: {
            auto a = read_texts<1>(reader, {"tool"});
            if (!a) return rejected(a.error());
            return import_tool_command(app, (*a)[0]);
        }
        case CommandId::test: {
            auto a = read_texts<2>(reader, {"tool", "model"});
            if (!a) return rejected(a.error());
            return test_command(app, (*a)[0], (*a)[1]);
        }
        case CommandId::open: {
            auto a = read_texts<2>(reader, {"page", "lang"});
            if (!a) return rejected(a.error());
            return open_command(app, (*a)[0], (*a)[1]);
        }
        case CommandId::upload_logs:
            return upload_logs_command(app);
        case CommandId::check_update:
            return check_update_command(app);
        case CommandId::install_update:
            return install_update_command(app);
    }
    return not_built_yet(name);
}

}  // namespace

bool dispatch_command(App& app, Invocation invocation) {
    auto id = command_id(invocation.command);
    if (!id) return false;
    app.runtime->spawn([&app, id = *id, invocation = std::move(invocation)]() mutable {
        auto result = run_command(app, id, invocation.command, invocation.args);
        if (!result) return;
        if (result->has_value())
            invocation.respond(true, std::move(**result));
        else
            invocation.respond(false, std::move(result->error()));
    });
    return true;
}

}  // namespace calvedo

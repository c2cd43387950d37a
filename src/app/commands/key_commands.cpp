#include "app/commands/commands.hpp"
#include "core/api/service_calls.hpp"
#include "core/diag/operation_log.hpp"
#include "core/diag/reports.hpp"
#include "core/engine/key_rewrite.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_place.hpp"
#include "core/keys/key_rules.hpp"
#include "core/state/app.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

bool any_tool_connected(const App& app) {
    for (auto tool : kWritableToolIds) {
        auto loaded = load_record(record_place(app, tool), *app.file_ops);
        if (!loaded || *loaded) return true;  // an unreadable record counts: the rewrite meets it too
    }
    return false;
}

// A key rewrite plans each tool with the models on offer. When none are loaded (the old key had expired, so
// the list could not be fetched), the new key fetches them first; should that fail too, the rewrite changes
// only what carries the key.
void load_models_for_rewrite(App& app, const std::string& key) {
    if (!app.model_cache.get().empty() || !any_tool_connected(app)) return;
    if (auto ids = list_models(app, key)) app.model_cache.set(std::move(*ids));
}

}  // namespace

CommandResult check_key_command(App& app, const std::string& input) {
    const std::string candidate = normalize_key(input, key_prefix());
    std::optional<FailKind> failure;
    if (!key_shape_ok(candidate)) {
        failure = FailKind::bad;
    } else if (auto models = list_models(app, candidate); !models) {
        failure = models.error();
    }
    if (!failure) {
        log_event(*app.logger, LogLevel::info, "key_check", {{"result", "ok"}});
        return Json(nullptr);
    }
    const std::string word(fail_kind_word(*failure));
    log_event(*app.logger, LogLevel::error, "key_check", {{"result", word}});
    (void)queue_report(app, "error", "key_check", word);
    return reject_with(Problem::api(*failure));
}

CommandResult save_key_command(App& app, const std::string& input) {
    std::lock_guard operation(app.op_lock);
    std::optional<Problem> problem;
    const std::string key = normalize_key(input, key_prefix());
    if (auto gate = check_min_version(app); !gate)
        problem = gate.error();
    else if (!key_shape_ok(key))
        problem = Problem::api(FailKind::bad);
    else if (!store_key(app.key_cache, *app.credentials, key))
        problem = Problem::keychain();
    log_operation(app, "key_save", {}, problem);
    if (problem) return reject_with(*problem);

    (void)queue_report(app, "activated", "key_check", "ok", key);
    load_models_for_rewrite(app, key);
    return partial_failures_to_json(rewrite_key(app, key));
}

CommandResult retry_key_command(App& app) {
    std::lock_guard operation(app.op_lock);
    if (auto gate = check_min_version(app); !gate) return reject_with(gate.error());
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return reject_with(Problem::keychain());
    if (!*stored) return reject_with(Problem::no_key());
    load_models_for_rewrite(app, **stored);
    return partial_failures_to_json(rewrite_key(app, **stored));
}

CommandResult remove_key_command(App& app) {
    std::lock_guard operation(app.op_lock);
    RestoreAllResult restored = restore_all_tools(app);
    if (!restored.failed.empty()) {
        // The key stays: without it the user could not connect the tools that are still pointed at us.
        log_event(*app.logger, LogLevel::error, "key_remove", {{"result", "restore_failed"}});
        return restore_all_result_to_json(restored);
    }
    if (!remove_stored_key(app.key_cache, *app.credentials)) {
        log_operation(app, "key_remove", {}, Problem::keychain());
        return reject_with(Problem::keychain());
    }
    log_operation(app, "key_remove", {}, std::nullopt);
    app.model_cache.set({});
    return restore_all_result_to_json(restored);
}

}  // namespace calvedo

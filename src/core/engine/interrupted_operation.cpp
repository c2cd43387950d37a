#include "core/engine/interrupted_operation.hpp"

#include <set>
#include <system_error>

#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/keys/key_store.hpp"
#include "core/state/app.hpp"
#include "core/tools/detection.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

std::filesystem::path data_folder(const App& app) {
    return path_from_utf8(app.data_dir);
}

void log_finished(const App& app, std::string_view tool, std::string_view operation) {
    log_event(*app.logger, LogLevel::info, "interrupted_operation",
              {{"tool", std::string(tool)}, {"operation", std::string(operation)}, {"result", "finished"}});
}

// A record the release before this one wrote, whose first connect never reached the files: it goes, so that
// the tool does not show as changed behind the program's back and the next connect backs its files up afresh.
void clear_interrupted_connect(App& app, std::string_view tool, const Record& record) {
    if (!record.keys.empty() || !is_interrupted_connect(record, *app.file_ops)) return;
    delete_record(data_folder(app), record, *app.file_ops);
    log_finished(app, tool, "connect");
}

}  // namespace

bool is_interrupted_connect(const Record& record, const FileOps& ops) {
    bool unwritten = false;
    for (const auto& file : record.files) {
        auto bytes = read_file_bytes(file.path, ops);
        if (!bytes) return false;
        if (!file.existed) {
            if (*bytes) return false;
            unwritten = true;
            continue;
        }
        if (!file.backup || !*bytes) return false;
        auto backup = read_file_bytes(*file.backup, ops);
        if (!backup || !*backup || **backup != **bytes) return false;
        // A file the connect had nothing to change in holds its old bytes and its `after` alike.
        if (sha256_hex(**bytes) != file.after) unwritten = true;
    }
    return unwritten;
}

void finish_restore(const std::filesystem::path& data_folder, Record record, const FileOps& ops) {
    for (auto& file : record.files) {
        auto bytes = read_file_bytes(file.path, ops);
        if (bytes && !*bytes) {
            for (auto folder = file.created_folders.rbegin(); folder != file.created_folders.rend();
                 ++folder) {
                // Only an empty real folder is removed: anything in it is somebody's, and a link or a
                // junction the user put in its place is theirs too.
                if (!ops.remove_empty_folder(*folder)) break;
            }
        }
        if (record.pending && file.backup) {
            for (const auto& kept : record.pending->keep_backups)
                if (kept == *file.backup) file.backup.reset();
        }
    }
    delete_record(data_folder, record, ops);
}

std::expected<void, Problem> finish_interrupted(App& app, std::string_view tool) {
    const FileOps& ops = *app.file_ops;
    auto loaded = load_record(data_folder(app), tool, ops);
    if (!loaded) return std::unexpected(file_problem(app, loaded.error()));
    if (!*loaded) return {};
    Record record = std::move(**loaded);
    if (!record.pending) {
        clear_interrupted_connect(app, tool, record);
        return {};
    }
    std::optional<std::string> key;
    if (needs_key(*record.pending)) {
        auto stored = read_api_key(app.key_cache, *app.credentials);
        if (!stored || !*stored || value_fingerprint(Json(**stored)) != record.pending->key)
            return std::unexpected(Problem::keychain());
        key = **stored;
    }
    auto overtaken = make_pending_changes(*record.pending, key, ops);
    if (!overtaken) return std::unexpected(file_problem(app, overtaken.error()));
    const std::string operation = record.pending->operation;
    if (operation == "restore" && overtaken->empty()) {
        finish_restore(data_folder(app), std::move(record), ops);
    } else if (operation == "restore") {
        // Someone changed a file since the crash: the restore has to look at it afresh, so the record stays,
        // without the changes it had planned. The files already given back read as unchanged by then.
        record.pending.reset();
        if (auto written = write_record(data_folder(app), record, ops); !written)
            return std::unexpected(file_problem(app, written.error()));
    } else {
        record.pending.reset();
        // Someone changed the file between the crash and now: the record's picture of it is no longer whole.
        for (const auto& path : *overtaken)
            for (auto& file : record.files)
                if (file.path == path) {
                    file.after.clear();
                    file.backup.reset();
                }
        if (auto written = write_record(data_folder(app), record, ops); !written)
            return std::unexpected(file_problem(app, written.error()));
    }
    log_finished(app, tool, operation);
    return {};
}

void finish_interrupted_operations(App& app) {
    std::lock_guard operation(app.op_lock);
    const std::filesystem::path data = data_folder(app);
    std::set<std::filesystem::path> folders{data, data / "records", data / "backups"};
    for (auto tool : kWritableToolIds) {
        for (const auto& file : tool_config_files(app, tool))
            folders.insert(path_from_utf8(file.path).parent_path());
        if (auto loaded = load_record(data, tool, *app.file_ops); loaded && *loaded)
            for (const auto& file : (*loaded)->files)
                folders.insert(file.path.parent_path());
    }
    for (const auto& folder : folders)
        remove_stale_temporaries(folder, *app.file_ops);
    for (auto tool : kWritableToolIds) {
        if (auto finished = finish_interrupted(app, tool); !finished)
            log_event(*app.logger, LogLevel::error, "interrupted_operation",
                      {{"tool", std::string(tool)},
                       {"result", "failed"},
                       {"problem", std::string(problem_code(finished.error()))}});
    }
}

}  // namespace calvedo

#include "core/engine/interrupted_operation.hpp"

#include <algorithm>
#include <set>

#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/engine/file_preview.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/engine/record_place.hpp"
#include "core/keys/key_store.hpp"
#include "core/state/app.hpp"
#include "core/tools/detection.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/dir_listing.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

std::filesystem::path data_folder(const App& app) {
    return path_from_utf8(app.data_dir);
}

void log_settled(const App& app, std::string_view tool, std::string_view operation, std::string_view result) {
    log_event(*app.logger, LogLevel::info, "interrupted_operation",
              {{"tool", std::string(tool)},
               {"operation", std::string(operation)},
               {"result", std::string(result)}});
}

// A record the release before this one wrote, whose first connect never reached the files: it goes, so that
// the tool does not show as changed behind the program's back and the next connect backs its files up afresh.
void clear_interrupted_connect(App& app, std::string_view tool, const Record& record) {
    if (!record.keys.empty() || !is_interrupted_connect(record, *app.file_ops)) return;
    delete_record(data_folder(app), record, *app.file_ops);
    log_settled(app, tool, "connect", "finished");
}

// The record a connect leaves when its changes stand as `states` say. A file whose change was made is as the
// record says (someone changed it since: no longer wholly described, `after` empty, so that a restore works
// key by key); a file whose change was not made, and now will not be, is as the record before said (a file
// that this connect was the first to change is not the connection's), with any edit of the user's judged
// against that; a file whose values fit neither side is taken as changed since the connect. None: nothing of
// the connect happened and there was no connection before.
std::optional<Record> settled_connect(const Record& record, const std::vector<ChangeState>& states) {
    const PendingOperation& pending = *record.pending;
    auto state_of = [&](const std::filesystem::path& path) -> std::optional<ChangeState> {
        for (std::size_t i = 0; i < pending.changes.size(); ++i)
            if (pending.changes[i].path == path) return states[i];
        return std::nullopt;
    };
    auto edited = [](FileRecord file) {
        file.after.clear();
        file.backup.reset();
        return file;
    };
    const bool nothing_made = !states.empty() && std::all_of(states.begin(), states.end(), is_unmade);
    const std::vector<FileRecord> no_files;
    const std::vector<FileRecord>& earlier = pending.previous ? pending.previous->files : no_files;
    if (nothing_made && pending.previous_known) {
        if (!pending.previous) return std::nullopt;
        return Record{record.tool, pending.previous->model, pending.previous->files, record.keys,
                      std::nullopt};
    }
    Record out{record.tool, record.model, {}, record.keys, std::nullopt};
    for (const auto& file : record.files) {
        const auto state = state_of(file.path);
        if (!state || *state == ChangeState::done) {
            out.files.push_back(file);
        } else if (is_unmade(*state) && pending.previous_known) {
            if (const FileRecord* old = file_named(earlier, file.path)) out.files.push_back(*old);
        } else if (is_unmade(*state)) {
            // An earlier build kept no record before the connect: the file still holds what it held then,
            // which the record no longer describes whole.
            FileRecord unknown = file;
            unknown.after.clear();
            out.files.push_back(std::move(unknown));
        } else {
            out.files.push_back(edited(file));
        }
    }
    // Files of the connection before that this connect gave back (they had moved): a file given back is no
    // longer the connection's; one that was not keeps its values of the program's in the record.
    for (const auto& old : earlier) {
        if (file_named(record.files, old.path) != nullptr) continue;
        const auto state = state_of(old.path);
        if (!state || is_made(*state)) continue;
        out.files.push_back(*state == ChangeState::overtaken ? edited(old) : old);
    }
    if (out.files.empty()) return std::nullopt;
    return out;
}

// The record an interrupted operation leaves once its changes stand as `states` say; none when it goes. A
// restore whose files were all given back goes, whatever the user did to them since. One that could not give
// back every file stays, without the changes it had planned, to look at its files afresh; a file it gave back
// is the user's again, no longer the connection's.
std::optional<Record> settled_record(const Record& record, const std::vector<ChangeState>& states) {
    if (record.pending->operation != "restore") return settled_connect(record, states);
    if (std::all_of(states.begin(), states.end(), is_made)) return std::nullopt;
    Record settled = record;
    settled.pending.reset();
    const auto& changes = record.pending->changes;
    std::erase_if(settled.files, [&](const FileRecord& file) {
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].path == file.path) return is_made(states[i]);
        return false;
    });
    return settled;
}

// The key the pending changes may need, from the credential store: none when it holds no key. A store that
// does not answer is a failure: the changes wait for it rather than be given up.
std::expected<KnownKeys, Problem> stored_keys(App& app) {
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return std::unexpected(Problem::keychain());
    KnownKeys keys;
    if (*stored) keys.emplace(value_fingerprint(Json(**stored)), **stored);
    return keys;
}

std::string_view outcome_word(const std::vector<ChangeState>& states) {
    if (std::all_of(states.begin(), states.end(), is_made)) return "finished";
    if (std::none_of(states.begin(), states.end(), is_made)) return "not_made";
    return "partly_made";
}

// The folders where a stopped write of ours may have left a temporary: the data folder's, every place of the
// tools' files and the folders their links lead to, and the folders of the files the records name.
std::set<std::filesystem::path> temporary_folders(const App& app) {
    const std::filesystem::path data = data_folder(app);
    std::set<std::filesystem::path> folders{data, data / "records", data / "backups"};
    for (auto tool : kWritableToolIds) {
        const RecordPlace place = record_place(app, tool);
        for (const auto& file : place.tool_files)
            folders.insert(file.parent_path());
        if (auto loaded = load_record(place, *app.file_ops); loaded && *loaded) {
            for (const auto& file : (*loaded)->files) {
                folders.insert(file.path.parent_path());
                if (auto target = app.file_ops->canonical(file.path)) folders.insert(target->parent_path());
            }
        }
    }
    return folders;
}

// Backups that no record names: a crash between a backup and the record that was to name it, or between a
// record's deletion and its backups'. They hold copies of the user's files, so they go. The backups of a
// tool whose record cannot be read stay: what it names is unknown.
void remove_unnamed_backups(App& app) {
    std::set<std::string> named;
    std::set<std::string_view> unknown;
    for (auto tool : kWritableToolIds) {
        auto loaded = load_record(record_place(app, tool), *app.file_ops);
        if (!loaded) {
            unknown.insert(tool);
            continue;
        }
        if (!*loaded) continue;
        for (const auto& backup : named_backups(**loaded))
            named.insert(utf8_from_path(backup.filename()));
    }
    const std::filesystem::path folder = data_folder(app) / "backups";
    int removed = 0;
    for (const auto& entry : list_dir(utf8_from_path(folder))) {
        const std::filesystem::path path = path_from_utf8(entry);
        const std::string name = utf8_from_path(path.filename());
        for (auto tool : kWritableToolIds) {
            if (!is_backup_name(tool, name)) continue;
            if (!unknown.count(tool) && !named.count(name) && app.file_ops->remove(path)) ++removed;
            break;
        }
    }
    if (removed > 0)
        log_event(*app.logger, LogLevel::info, "unnamed_backups_removed",
                  {{"count", std::to_string(removed)}});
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

void remove_created_folders(const FileRecord& file, const FileOps& ops) {
    auto bytes = read_file_bytes(file.path, ops);
    if (!bytes || *bytes) return;
    for (auto folder = file.created_folders.rbegin(); folder != file.created_folders.rend(); ++folder) {
        // Only an empty real folder is removed: anything in it is somebody's, and a link or a junction the
        // user put in its place is theirs too.
        if (!ops.remove_empty_folder(*folder)) break;
    }
}

void finish_restore(const std::filesystem::path& data_folder, const Record& record, const FileOps& ops) {
    for (const auto& file : record.files)
        remove_created_folders(file, ops);
    delete_record(data_folder, record, ops);
}

std::expected<void, Problem> finish_interrupted(App& app, std::string_view tool, const PlanCheck& check) {
    const FileOps& ops = *app.file_ops;
    auto loaded = load_record(record_place(app, tool), ops);
    if (!loaded) return std::unexpected(file_problem(app, loaded.error()));
    if (!*loaded) return {};
    const Record record = std::move(**loaded);
    if (!record.pending) {
        clear_interrupted_connect(app, tool, record);
        return {};
    }
    const PendingOperation& pending = *record.pending;
    KnownKeys keys;
    auto states = pending_states(pending, keys, ops);
    if (!states) return std::unexpected(file_problem(app, states.error()));
    if (needs_key(pending, *states)) {
        auto stored = stored_keys(app);
        if (!stored) return std::unexpected(stored.error());
        keys = std::move(*stored);
        states = pending_states(pending, keys, ops);
        if (!states) return std::unexpected(file_problem(app, states.error()));
    }
    if (check) {
        std::vector<ChangeState> previewed = *states;
        auto view = preview_undone_changes(pending, previewed, keys, ops);
        if (!view) return std::unexpected(file_problem(app, view.error()));
        const PreviewFileOps after(ops, std::move(*view));
        if (auto ready = check(after, settled_record(record, previewed)); !ready) return ready;
    }
    if (auto made = make_undone_changes(pending, *states, keys, ops); !made)
        return std::unexpected(file_problem(app, made.error()));

    const std::optional<Record> settled = settled_record(record, *states);
    if (pending.operation == "restore" && !settled) {
        finish_restore(data_folder(app), record, ops);
        log_settled(app, tool, pending.operation, outcome_word(*states));
        return {};
    }
    if (settled) {
        if (auto written = write_record(data_folder(app), *settled, ops); !written)
            return std::unexpected(file_problem(app, written.error()));
    } else {
        (void)ops.remove(record_path(data_folder(app), tool));
    }
    delete_dropped_backups(record, settled, ops);
    // A file the connect was to create and never did: the folders made for it hold nothing.
    for (const auto& file : record.files)
        if (!settled || !file_named(settled->files, file.path)) remove_created_folders(file, ops);
    log_settled(app, tool, pending.operation, outcome_word(*states));
    return {};
}

void finish_interrupted_operations(App& app) {
    std::lock_guard operation(app.op_lock);
    for (const auto& folder : temporary_folders(app))
        remove_stale_temporaries(folder, *app.file_ops);
    for (auto tool : kWritableToolIds) {
        if (auto finished = finish_interrupted(app, tool); !finished)
            log_event(*app.logger, LogLevel::error, "interrupted_operation",
                      {{"tool", std::string(tool)},
                       {"result", "failed"},
                       {"problem", std::string(problem_code(finished.error()))}});
    }
    remove_unnamed_backups(app);
}

void finish_listed_changes(App& app) {
    std::vector<std::string_view> listed;
    for (auto tool : kWritableToolIds)
        if (auto loaded = load_record(record_place(app, tool), *app.file_ops);
            loaded && *loaded && (*loaded)->pending)
            listed.push_back(tool);
    if (listed.empty()) return;
    std::lock_guard operation(app.op_lock);
    for (auto tool : listed)
        (void)finish_interrupted(app, tool);
}

}  // namespace calvedo

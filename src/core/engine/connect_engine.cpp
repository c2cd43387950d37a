#include "core/engine/connect_engine.hpp"

#include <algorithm>
#include <map>

#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/doc/document.hpp"
#include "core/engine/commit_writes.hpp"
#include "core/engine/file_preview.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/engine/key_only_plan.hpp"
#include "core/engine/key_traces.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_fields.hpp"
#include "core/engine/record_place.hpp"
#include "core/engine/restore_engine.hpp"
#include "core/engine/shared_list.hpp"
#include "core/state/app.hpp"
#include "core/tools/catalog.hpp"
#include "core/tools/model_offers.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

using Outcome = std::expected<void, Problem>;

void log_config_file(const App& app, std::string_view operation, std::string_view tool,
                     const std::string& file) {
    log_event(*app.logger, LogLevel::info, "config_file",
              {{"operation", std::string(operation)}, {"tool", std::string(tool)}, {"file", file}});
}

const FileRecord* find_file(const std::optional<Record>& record, const std::filesystem::path& path) {
    return record ? file_named(record->files, path) : nullptr;
}

const Field* find_field(const FileRecord* file, const KeyPath& path) {
    if (file == nullptr) return nullptr;
    for (const auto& field : file->fields)
        if (field.path == path) return &field;
    return nullptr;
}

// A record naming a file the plan no longer names (OpenCode's file changed its name, an override moved a
// folder): the earlier connection is undone before the new one is made.
bool files_moved(const Record& record, const std::vector<FilePlan>& plan) {
    for (const auto& file : record.files) {
        bool planned = std::any_of(plan.begin(), plan.end(),
                                   [&](const FilePlan& p) { return path_from_utf8(p.path) == file.path; });
        if (!planned) return true;
    }
    return false;
}

struct PlannedFile {
    FileRecord record;
    PendingWrite write;
    std::optional<std::string> backup_bytes;  // to be written to record.backup before the record
};

// The program's part of a shared list as the earlier connects left it. A record of the release before kept no
// such part: what the list holds beyond what it held before the first connect is taken for the program's.
std::optional<SharedList> earlier_share(const Field* old_field, const std::optional<Json>& current) {
    if (old_field == nullptr) return std::nullopt;
    if (old_field->shared) return old_field->shared;
    const Json before =
        old_field->before && old_field->before->is_array() ? *old_field->before : Json::array();
    SharedList legacy;
    if (current && current->is_array())
        for (const auto& element : *current)
            if (std::none_of(before.begin(), before.end(),
                             [&](const Json& e) { return values_equal(e, element); }))
                legacy.added.push_back(value_fingerprint(element));
    return legacy;
}

// The folders on the way to a file that is not there yet, outermost first: the write makes them.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& file, const FileOps& ops) {
    std::vector<std::filesystem::path> missing;
    for (auto folder = file.parent_path(); !folder.empty() && folder != folder.parent_path();
         folder = folder.parent_path()) {
        auto attributes = ops.attributes(folder);
        if (attributes || attributes.error().kind != IoErrorClass::not_found) break;
        missing.push_back(folder);
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

// The fields of a key-only run keep the record's order: a restore undoes them last first, and the field that
// created a container must stay the last one undone, or the emptied container is left behind.
std::vector<Field> in_recorded_order(const std::vector<Field>& recorded, std::vector<Field> changed) {
    std::vector<Field> out;
    for (const auto& field : recorded) {
        auto now = std::find_if(changed.begin(), changed.end(),
                                [&](const Field& f) { return f.path == field.path; });
        if (now == changed.end()) {
            out.push_back(field);
            continue;
        }
        out.push_back(std::move(*now));
        changed.erase(now);
    }
    for (auto& field : changed)
        out.push_back(std::move(field));
    return out;
}

// Every value of the program's in the file that still carries a key the connection wrote before gets the
// key of this run: the entries of models the service no longer offers, the program's entries the user
// renamed, which the plan itself does not set. A value the program wrote keeps being recognised as its own.
std::expected<void, std::string> replace_old_keys(Document& document, std::vector<Field>& fields,
                                                  const std::vector<std::string>& key_prints,
                                                  const std::string& key) {
    const std::string print = value_fingerprint(Json(key));
    std::vector<std::string> old_keys;
    for (const auto& p : key_prints)
        if (p != print) old_keys.push_back(p);
    if (old_keys.empty()) return {};
    std::vector<std::optional<Json>> was;
    for (const auto& field : fields)
        was.push_back(get_value(document, field.path));
    for (const auto& field : fields) {
        auto value = get_value(document, field.path);
        if (!value) continue;
        const Json replaced = with_key_replaced(*value, old_keys, key);
        if (replaced == *value) continue;
        if (auto set = set_value(document, field.path, replaced); !set) return set;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        Field& field = fields[i];
        const auto now = get_value(document, field.path);
        if (!was[i] || !now || *was[i] == *now) continue;
        if (field.shared && was[i]->is_array() && now->is_array() && was[i]->size() == now->size()) {
            for (std::size_t e = 0; e < now->size(); ++e) {
                auto added = std::find(field.shared->added.begin(), field.shared->added.end(),
                                       value_fingerprint((*was[i])[e]));
                if (added != field.shared->added.end()) *added = value_fingerprint((*now)[e]);
            }
        } else if (field.ours && *field.ours == value_fingerprint(*was[i])) {
            field.ours = value_fingerprint(*now);
        }
    }
    return {};
}

// Edits one planned file in memory and records what it changes; names the backup of a file changed for the
// first time, whose bytes the caller writes.
std::expected<PlannedFile, Problem> plan_file(App& app, std::string_view tool, std::size_t index,
                                              const FilePlan& plan, const std::optional<Record>& old_record,
                                              const std::string& key,
                                              const std::vector<std::string>& key_prints, ConnectScope scope,
                                              const FileOps& ops) {
    const std::filesystem::path path = path_from_utf8(plan.path);
    auto bytes = read_file_bytes(path, ops);
    if (!bytes) return std::unexpected(file_problem(app, bytes.error()));
    auto document =
        parse_document(plan.format, *bytes ? std::optional<std::string_view>(**bytes) : std::nullopt);
    if (!document) return std::unexpected(file_problem(app, file_error_from_doc(path, document.error())));

    const FileRecord* old_file = find_file(old_record, path);
    // A file deleted by hand since the last connect: the deletion is the user's last word on every value that
    // was in it, so nothing recorded of it is given back one day.
    const FileRecord* old_fields = bytes->has_value() ? old_file : nullptr;
    const bool key_only = scope == ConnectScope::key_only && old_fields != nullptr;
    const std::vector<Patch> patches =
        key_only ? key_only_patches(plan.patches, *document, *old_fields, key) : plan.patches;
    std::vector<Field> fields;
    for (const auto& patch : patches) {
        const Field* old_field = find_field(old_fields, patch.path);
        Field field;
        field.path = patch.path;
        field.conditional = patch.conditional;
        const auto current = get_value(*document, patch.path);
        if (old_field &&
            (patch.shared || is_updatable_key(patch.path) || field_intact(*document, *old_field))) {
            // Still ours: the value from before the first connect is the one to give back one day.
            field.before = old_field->before;
            field.created_parents = old_field->created_parents;
        } else {
            // Someone's own value, to give back one day; a hand-edited copy of the program's own entry may
            // hold the program's key, which the record never keeps.
            if (current && !current->is_null()) field.before = without_keys(*current, key_prints);
            field.created_parents = missing_parents(*document, patch.path);
            if (old_field) {
                for (const auto& parent : old_field->created_parents)
                    if (std::find(field.created_parents.begin(), field.created_parents.end(), parent) ==
                        field.created_parents.end())
                        field.created_parents.push_back(parent);
                std::stable_sort(field.created_parents.begin(), field.created_parents.end(),
                                 [](const KeyPath& a, const KeyPath& b) { return a.size() < b.size(); });
            }
        }
        if (patch.shared && patch.value)
            field.shared = share_list(current, *patch.value, earlier_share(old_field, current));
        if (patch.value) {
            if (!set_value(*document, patch.path, *patch.value))
                return std::unexpected(file_problem(app, FileError::parse(utf8_from_path(path), 0)));
            field.ours = value_fingerprint(*patch.value);
        } else {
            remove_value(*document, patch.path);
        }
        fields.push_back(std::move(field));
    }
    if (key_only) {
        fields = in_recorded_order(old_fields->fields, std::move(fields));
    } else if (old_fields) {
        for (const auto& old_field : old_fields->fields) {
            bool planned = std::any_of(patches.begin(), patches.end(),
                                       [&](const Patch& p) { return p.path == old_field.path; });
            if (planned) continue;
            // A value of the program's that someone took away since is no longer the program's to undo: a
            // line the user deleted, a model entry of an earlier list.
            if (old_field.ours && !get_value(*document, old_field.path)) continue;
            fields.push_back(old_field);
            fields.back().leftover = true;
        }
    }
    if (!replace_old_keys(*document, fields, key_prints, key))
        return std::unexpected(file_problem(app, FileError::parse(utf8_from_path(path), 0)));

    // What each planned key holds now, to be found again in the written text.
    std::vector<std::optional<Json>> intended;
    for (const auto& patch : patches)
        intended.push_back(get_value(*document, patch.path));
    std::string rendered = render_document(*document);
    auto reparsed = parse_document(plan.format, rendered);
    if (!reparsed) return std::unexpected(file_problem(app, file_error_from_doc(path, reparsed.error())));
    for (std::size_t i = 0; i < patches.size(); ++i) {
        auto value = get_value(*reparsed, patches[i].path);
        bool ok = intended[i] ? value && values_equal(*value, *intended[i]) : !value.has_value();
        if (!ok) return std::unexpected(file_problem(app, FileError::io(utf8_from_path(path))));
    }

    PlannedFile planned;
    FileRecord& record = planned.record;
    record.path = path;
    record.format = plan.format;
    record.fields = std::move(fields);
    const bool exists = bytes->has_value();
    if (old_file) record.created_folders = old_file->created_folders;
    if (!exists)
        for (auto& folder : missing_folders(path, ops))
            if (std::find(record.created_folders.begin(), record.created_folders.end(), folder) ==
                record.created_folders.end())
                record.created_folders.push_back(std::move(folder));
    if (!old_file) {
        record.existed = exists;
        record.after = sha256_hex(rendered);
        if (exists) {
            record.backup = backup_path(path_from_utf8(app.data_dir), tool, index);
            planned.backup_bytes = **bytes;
        }
    } else {
        // Gone since: a restore deletes the file again when nothing of the user's is put in it meanwhile.
        record.existed = exists && old_file->existed;
        if (exists && sha256_hex(**bytes) == old_file->after) {
            record.backup = old_file->backup;
            record.after = sha256_hex(rendered);
        }
        // Otherwise someone else changed or deleted the file since: its backup no longer describes it (it
        // goes once the new record stands), and an empty `after` makes a restore work key by key.
    }
    planned.write = PendingWrite{path, *bytes, std::move(rendered)};
    return planned;
}

// Writes the backups of the files changed for the first time; on a failure the ones written go again.
std::expected<void, Problem> write_backups(App& app, const std::vector<PlannedFile>& files) {
    const FileOps& ops = *app.file_ops;
    std::vector<std::filesystem::path> written;
    for (const auto& file : files) {
        if (!file.backup_bytes) continue;
        const std::filesystem::path backups = file.record.backup->parent_path();
        FileResult<void> made;
        if (auto folder = ops.create_directories(backups); !folder)
            made = std::unexpected(file_error_from_io(backups, folder.error()));
        else
            made = write_atomic(*file.record.backup, std::nullopt, *file.backup_bytes, ops);
        if (!made) {
            for (const auto& backup : written)
                (void)ops.remove(backup);
            return std::unexpected(file_problem(app, made.error()));
        }
        written.push_back(*file.record.backup);
    }
    return {};
}

// A connect as planned, before anything of it is written.
struct ConnectPlan {
    bool moved = false;  // the earlier connection's files moved: they are given back too
    Record record;       // the record once the files are written
    std::vector<PlannedFile> files;
    std::vector<PendingWrite> writes;  // every change of the disk, the files given back first
    std::map<std::filesystem::path, std::filesystem::path> from_backup;  // file → the backup it gets back
};

// Plans the connect over the files as `ops` shows them, with `old_record` the record standing; writes
// nothing.
std::expected<ConnectPlan, Problem> plan_connection(App& app, std::string_view tool, const std::string& model,
                                                    const std::string& key, ConnectScope scope,
                                                    const std::vector<FilePlan>& plan,
                                                    const std::optional<Record>& old_record,
                                                    const FileOps& ops) {
    ConnectPlan out;

    // The earlier connection to files that moved is undone in the same step as the new connection is made, so
    // that a connect that fails changes nothing. The tool's other files are planned as they stand once that
    // undoing is done.
    std::optional<RestorePlan> moved;
    FileView undone_view;
    if (old_record && files_moved(*old_record, plan)) {
        auto undone = plan_restore(*old_record, ops);
        if (!undone) return std::unexpected(file_problem(app, undone.error()));
        moved = std::move(*undone);
        for (const auto& write : moved->writes)
            undone_view[write.path] = write.new_bytes;
    }
    out.moved = moved.has_value();
    const PreviewFileOps seen(ops, std::move(undone_view));
    const std::optional<Record>& connected = moved ? std::nullopt : old_record;

    std::vector<std::string> key_prints = old_record ? old_record->keys : std::vector<std::string>{};
    if (const std::string print = value_fingerprint(Json(key));
        std::find(key_prints.begin(), key_prints.end(), print) == key_prints.end())
        key_prints.push_back(print);

    out.record = Record{std::string(tool), model, {}, key_prints, std::nullopt};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        auto planned = plan_file(app, tool, i, plan[i], connected, key, key_prints, scope, seen);
        if (!planned) return std::unexpected(planned.error());
        out.record.files.push_back(planned->record);
        out.files.push_back(std::move(*planned));
    }

    if (moved) {
        // The file as the disk holds it is what each change must still find.
        for (const auto& write : moved->writes) {
            auto planned = std::find_if(out.files.begin(), out.files.end(),
                                        [&](const PlannedFile& f) { return f.write.path == write.path; });
            if (planned != out.files.end()) {
                planned->write.expected = write.expected;
                continue;
            }
            out.writes.push_back(write);
            if (auto backup = moved->from_backup.find(write.path); backup != moved->from_backup.end())
                out.from_backup.insert(*backup);
        }
    }
    for (const auto& file : out.files)
        out.writes.push_back(file.write);
    return out;
}

Outcome check_plan(App& app, std::string_view tool, const std::string& model, const std::string& key,
                   ConnectScope scope, const std::vector<FilePlan>& plan, const std::optional<Record>& record,
                   const FileOps& files) {
    auto planned = plan_connection(app, tool, model, key, scope, plan, record, files);
    if (!planned) return std::unexpected(planned.error());
    if (auto writable = check_commit(planned->writes, files); !writable)
        return std::unexpected(file_problem(app, writable.error()));
    return {};
}

Outcome connect(App& app, std::string_view operation, std::string_view tool, const std::string& model,
                const std::string& key, ConnectScope scope) {
    const auto offered = models_for_tool(app, tool);
    const auto plan = tool_plan(app, tool, model, offered, key, app.origin);
    for (const auto& file : plan)
        log_config_file(app, operation, tool, file.path);

    const FileOps& ops = *app.file_ops;
    const std::filesystem::path data = path_from_utf8(app.data_dir);
    // A change that another run left to make waits when this connect cannot be made after it.
    auto ready = [&](const FileOps& files, const std::optional<Record>& standing) {
        return check_plan(app, tool, model, key, scope, plan, standing, files);
    };
    if (auto finished = finish_interrupted(app, tool, ready); !finished)
        return std::unexpected(finished.error());
    auto loaded = load_record(record_place(app, tool), ops);
    if (!loaded) return std::unexpected(file_problem(app, loaded.error()));
    const std::optional<Record>& old_record = *loaded;
    auto planned = plan_connection(app, tool, model, key, scope, plan, old_record, ops);
    if (!planned) return std::unexpected(planned.error());
    const Record& record = planned->record;
    const std::vector<PlannedFile>& files = planned->files;
    const std::vector<PendingWrite>& writes = planned->writes;
    const auto& key_prints = record.keys;
    const auto& from_backup = planned->from_backup;
    const bool moved = planned->moved;
    if (moved)
        for (const auto& file : old_record->files)
            log_config_file(app, "restore_moved", tool, utf8_from_path(file.path));

    if (auto backed_up = write_backups(app, files); !backed_up) return std::unexpected(backed_up.error());

    // The record goes first, with the changes still to make and the record before them: a crash before they
    // are all made leaves what the next start needs to make the rest, never changed files that nothing
    // describes.
    Record staged = record;
    std::vector<FileRecord> described = record.files;
    if (old_record) described.insert(described.end(), old_record->files.begin(), old_record->files.end());
    staged.pending = pending_operation("connect", writes, key, key_prints, described, from_backup);
    if (old_record) staged.pending->previous = RecordedConnection{old_record->model, old_record->files};
    const bool any_change = !staged.pending->changes.empty();
    if (!any_change) staged.pending.reset();
    if (auto written = write_record(data, any_change ? staged : record, ops); !written) {
        delete_dropped_backups(staged, old_record, ops);
        return std::unexpected(file_problem(app, written.error()));
    }

    auto committed = commit_writes(writes, ops);
    if (committed) {
        // Should this write fail, the next start finds every change made and only settles the record.
        if (any_change && !write_record(data, record, ops)) return {};
        // A backup the new record no longer names (its file was changed by hand since) goes with it.
        if (old_record) delete_dropped_backups(*old_record, record, ops);
        if (moved)
            for (const auto& file : old_record->files)
                if (file_named(record.files, file.path) == nullptr) remove_created_folders(file, ops);
        return {};
    }
    Problem problem = file_problem(app, committed.error());
    if (!old_record) {
        (void)ops.remove(record_path(data, tool));
    } else if (auto restored = write_record(data, *old_record, ops); !restored) {
        // The staged record stays, and with it the backups it names: the next start settles it.
        return std::unexpected(file_problem(app, restored.error()));
    }
    delete_dropped_backups(staged, old_record, ops);
    return std::unexpected(problem);
}

}  // namespace

std::expected<void, Problem> check_connection(App& app, std::string_view tool, const std::string& model,
                                              const std::string& key, ConnectScope scope,
                                              const std::optional<Record>& record, const FileOps& files) {
    const auto plan = tool_plan(app, tool, model, models_for_tool(app, tool), key, app.origin);
    return check_plan(app, tool, model, key, scope, plan, record, files);
}

std::expected<void, Problem> apply_connection(App& app, std::string_view operation, std::string_view tool,
                                              const std::string& model, const std::string& key,
                                              ConnectScope scope) {
    Outcome outcome = connect(app, operation, tool, model, key, scope);
    log_operation(app, operation, {{"tool", std::string(tool)}, {"model", model}},
                  outcome ? std::nullopt : std::optional<Problem>(outcome.error()));
    return outcome;
}

}  // namespace calvedo

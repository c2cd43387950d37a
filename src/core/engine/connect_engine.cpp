#include "core/engine/connect_engine.hpp"

#include <algorithm>

#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/doc/document.hpp"
#include "core/engine/commit_writes.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/engine/key_only_plan.hpp"
#include "core/engine/key_traces.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_fields.hpp"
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
    if (!record) return nullptr;
    for (const auto& file : record->files)
        if (file.path == path) return &file;
    return nullptr;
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

// Edits one planned file in memory and records what it changes; makes the backup of a file changed for the
// first time.
std::expected<PlannedFile, Problem> plan_file(App& app, std::string_view tool, std::size_t index,
                                              const FilePlan& plan, const std::optional<Record>& old_record,
                                              const std::string& key,
                                              const std::vector<std::string>& key_prints,
                                              ConnectScope scope) {
    const std::filesystem::path path = path_from_utf8(plan.path);
    const FileOps& ops = *app.file_ops;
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

    std::string rendered = render_document(*document);
    auto reparsed = parse_document(plan.format, rendered);
    if (!reparsed) return std::unexpected(file_problem(app, file_error_from_doc(path, reparsed.error())));
    for (const auto& patch : patches) {
        auto value = get_value(*reparsed, patch.path);
        bool ok = patch.value ? value && values_equal(*value, *patch.value) : !value.has_value();
        if (!ok) return std::unexpected(file_problem(app, FileError::io(utf8_from_path(path))));
    }

    FileRecord record;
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
            const std::filesystem::path backups = path_from_utf8(app.data_dir) / "backups";
            if (auto made = ops.create_directories(backups); !made)
                return std::unexpected(file_problem(app, file_error_from_io(backups, made.error())));
            auto backup = backup_path(path_from_utf8(app.data_dir), tool, index);
            if (auto written = write_atomic(backup, std::nullopt, **bytes, ops); !written)
                return std::unexpected(file_problem(app, written.error()));
            record.backup = backup;
        }
    } else {
        // Gone since: a restore deletes the file again when nothing of the user's is put in it meanwhile.
        record.existed = exists && old_file->existed;
        if (exists && sha256_hex(**bytes) == old_file->after) {
            record.backup = old_file->backup;
            record.after = sha256_hex(rendered);
        }
        // Otherwise someone else changed or deleted the file since: its backup no longer describes it, and
        // an empty `after` makes a restore work key by key.
    }
    return PlannedFile{std::move(record), PendingWrite{path, *bytes, std::move(rendered)}};
}

Outcome connect(App& app, std::string_view operation, std::string_view tool, const std::string& model,
                const std::string& key, ConnectScope scope) {
    const auto offered = models_for_tool(app, tool);
    const auto plan = tool_plan(app, tool, model, offered, key, app.origin);
    for (const auto& file : plan)
        log_config_file(app, operation, tool, file.path);

    const FileOps& ops = *app.file_ops;
    if (auto finished = finish_interrupted(app, tool); !finished) return std::unexpected(finished.error());
    auto loaded = load_record(path_from_utf8(app.data_dir), tool, ops);
    if (!loaded) return std::unexpected(file_problem(app, loaded.error()));
    std::optional<Record> old_record = std::move(*loaded);

    if (old_record && files_moved(*old_record, plan)) {
        for (const auto& file : old_record->files)
            log_config_file(app, "restore_moved", tool, utf8_from_path(file.path));
        if (auto restored = restore_from_record(app.data_dir, tool, ops); !restored)
            return std::unexpected(file_problem(app, restored.error()));
        auto reloaded = load_record(path_from_utf8(app.data_dir), tool, ops);
        if (!reloaded) return std::unexpected(file_problem(app, reloaded.error()));
        old_record = std::move(*reloaded);
    }

    std::vector<std::string> key_prints = old_record ? old_record->keys : std::vector<std::string>{};
    if (const std::string print = value_fingerprint(Json(key));
        std::find(key_prints.begin(), key_prints.end(), print) == key_prints.end())
        key_prints.push_back(print);

    Record record{std::string(tool), model, {}, key_prints, std::nullopt};
    std::vector<PendingWrite> writes;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        auto planned = plan_file(app, tool, i, plan[i], old_record, key, key_prints, scope);
        if (!planned) return std::unexpected(planned.error());
        record.files.push_back(std::move(planned->record));
        writes.push_back(std::move(planned->write));
    }

    // The record goes first, with the changes still to make: a crash before they are all made leaves what the
    // next start needs to make the rest, never changed files that nothing describes.
    Record staged = record;
    staged.pending = pending_operation("connect", writes, key);
    const bool any_change = !staged.pending->changes.empty();
    if (!any_change) staged.pending.reset();
    if (auto written = write_record(path_from_utf8(app.data_dir), staged, ops); !written)
        return std::unexpected(file_problem(app, written.error()));

    auto committed = commit_writes(writes, ops);
    if (committed) {
        // Should this write fail, the next start finds every change made and only clears the list.
        if (any_change) (void)write_record(path_from_utf8(app.data_dir), record, ops);
        return {};
    }
    Problem problem = file_problem(app, committed.error());
    if (!old_record) {
        delete_record(path_from_utf8(app.data_dir), record, ops);
    } else if (auto restored = write_record(path_from_utf8(app.data_dir), *old_record, ops); !restored) {
        problem = file_problem(app, restored.error());
    }
    return std::unexpected(problem);
}

}  // namespace

std::expected<void, Problem> apply_connection(App& app, std::string_view operation, std::string_view tool,
                                              const std::string& model, const std::string& key,
                                              ConnectScope scope) {
    Outcome outcome = connect(app, operation, tool, model, key, scope);
    log_operation(app, operation, {{"tool", std::string(tool)}, {"model", model}},
                  outcome ? std::nullopt : std::optional<Problem>(outcome.error()));
    return outcome;
}

}  // namespace calvedo

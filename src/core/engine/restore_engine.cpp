#include "core/engine/restore_engine.hpp"

#include <algorithm>
#include <map>

#include "base/text/unicode.hpp"
#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/doc/document.hpp"
#include "core/engine/commit_writes.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/engine/key_traces.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_fields.hpp"
#include "core/engine/record_place.hpp"
#include "core/engine/shared_list.hpp"
#include "core/state/app.hpp"
#include "core/tools/detection.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

// Whether a file the program created holds nothing but what the program put there, so it can go.
bool nothing_left(const Document& document, const std::string& rendered) {
    switch (document.format()) {
        case FileFormat::json: {
            // A comment is the user's too: a file that holds one is rewritten, not deleted.
            if (rendered.find("//") != std::string::npos || rendered.find("/*") != std::string::npos)
                return false;
            const auto& tree = std::get<JsoncTree>(document.content);
            return tree.root_is_empty_object();
        }
        case FileFormat::toml:
            return trim_white_space(rendered).empty();
        case FileFormat::env:
            for (const auto& line : std::get<EnvLines>(document.content).lines)
                if (!trim_white_space(line).empty()) return false;
            return true;
    }
    return false;
}

bool is_empty_container(const std::optional<Json>& value) {
    return value && value->is_object() && value->empty();
}

// The containers the program made go once they are empty, after every field of the file had its turn: the
// record names each with the field that first needed it, and a later connect may list the fields in another
// order, or the user may have taken that field away by hand, so its turn is not the moment the container
// empties. Innermost first, so that a container emptied by an inner one's going goes too.
void remove_empty_containers(Document& document, const std::vector<Field>& fields) {
    std::vector<KeyPath> made;
    for (const auto& field : fields)
        made.insert(made.end(), field.created_parents.begin(), field.created_parents.end());
    std::stable_sort(made.begin(), made.end(),
                     [](const KeyPath& a, const KeyPath& b) { return a.size() > b.size(); });
    for (const auto& container : made)
        if (is_empty_container(get_value(document, container))) remove_value(document, container);
}

// A recorded file that is gone while the tool now reads another file of the same format (OpenCode's
// opencode.json renamed to opencode.jsonc): the program's values that moved there are out of the restore's
// reach, so they are listed as kept instead of being passed over in silence.
std::vector<std::string> kept_elsewhere(const Record& record, const FileRecord& gone,
                                        const std::vector<ConfigFile>& read_now, const FileOps& ops) {
    std::vector<std::string> kept;
    for (const auto& current : read_now) {
        const std::filesystem::path path = path_from_utf8(current.path);
        bool recorded = std::any_of(record.files.begin(), record.files.end(),
                                    [&](const FileRecord& f) { return f.path == path; });
        if (recorded || current.format != gone.format) continue;
        auto document = open_document(path, current.format, ops);
        if (!document) continue;
        for (auto field = gone.fields.rbegin(); field != gone.fields.rend(); ++field)
            if (field->ours && field_intact(*document, *field))
                kept.push_back(kept_entry(current.path, field->path));
    }
    return kept;
}

}  // namespace

std::string kept_entry(const std::string& file, const KeyPath& path) {
    std::string keys;
    for (const auto& key : path)
        keys += (keys.empty() ? "" : ".") + key;
    return file + " \u2192 " + keys;
}

Json partial_failures_to_json(const std::vector<PartialFailure>& failures) {
    Json out = Json::array();
    for (const auto& failure : failures) {
        Json item = Json::object();
        item["tool"] = failure.tool;
        item["problem"] = problem_to_json(failure.problem);
        out.push_back(std::move(item));
    }
    return out;
}

Json restore_all_result_to_json(const RestoreAllResult& result) {
    Json out = Json::object();
    out["kept"] = result.kept;
    out["failed"] = partial_failures_to_json(result.failed);
    return out;
}

FileResult<RestorePlan> plan_restore(const Record& record, const FileOps& ops,
                                     const std::vector<ConfigFile>& read_now) {
    const std::vector<std::string>& keys = record.keys;
    RestorePlan plan;
    std::vector<std::string>& kept = plan.kept;
    std::vector<PendingWrite>& writes = plan.writes;
    for (const auto& file : record.files) {
        auto bytes = read_file_bytes(file.path, ops);
        if (!bytes) return std::unexpected(bytes.error());
        if (!*bytes) {  // deleted by hand since: nothing to give back, unless it lives on under another name
            auto elsewhere = kept_elsewhere(record, file, read_now, ops);
            kept.insert(kept.end(), elsewhere.begin(), elsewhere.end());
            continue;
        }
        const std::string& current = **bytes;

        if (sha256_hex(current) == file.after) {
            std::optional<std::string> backup;
            if (file.backup) {
                auto read = read_file_bytes(*file.backup, ops);
                if (!read) return std::unexpected(read.error());
                backup = *read;
            }
            if (!(file.existed && !backup)) {
                if (backup) plan.from_backup[file.path] = *file.backup;
                writes.push_back({file.path, current, backup});
                continue;
            }
            // An existing file whose backup is gone: fall back to the key-by-key restore.
        }

        auto document = parse_document(file.format, current);
        if (!document) return std::unexpected(file_error_from_doc(file.path, document.error()));
        const std::string shown = utf8_from_path(file.path);
        auto keep = [&](const KeyPath& path) { kept.push_back(kept_entry(shown, path)); };
        auto put = [&](const KeyPath& path, const Json& value) -> FileResult<void> {
            if (!set_value(*document, path, value)) return std::unexpected(FileError::parse(shown, 0));
            return {};
        };

        bool core_intact = false;
        for (const auto& field : file.fields) {
            if (!field.ours || is_updatable_key(field.path)) continue;
            const bool intact = field.shared
                                    ? shared_list_intact(get_value(*document, field.path), *field.shared)
                                    : field_intact(*document, field);
            core_intact = core_intact || intact;
        }

        for (auto field = file.fields.rbegin(); field != file.fields.rend(); ++field) {
            const auto now = get_value(*document, field->path);
            // What goes back never carries a key of the program's, though a record of an older release may.
            const std::optional<Json> before =
                field->before ? without_keys(*field->before, keys) : std::optional<Json>();
            if (field->shared && now && now->is_array()) {
                // The program's own elements go; the elements of others it left out come back.
                const Json list = without_keys(restored_list(*now, field->before, *field->shared), keys)
                                      .value_or(Json::array());
                if (!before && list.empty()) {
                    remove_value(*document, field->path);
                    continue;
                }
                if (auto done = put(field->path, list); !done) return std::unexpected(done.error());
                if (!before || !values_equal(list, *before)) keep(field->path);
                continue;
            }
            const bool revert = (!field->shared && field_intact(*document, *field)) ||
                                (is_updatable_key(field->path) && core_intact) ||
                                (now && is_one_of_keys(*now, keys));
            if (revert) {
                if (!before) {
                    remove_value(*document, field->path);
                } else if (auto done = put(field->path, *before); !done) {
                    return std::unexpected(done.error());
                }
                continue;
            }
            const bool unchanged = (!now && !before) || (now && before && values_equal(*now, *before));
            if (unchanged) continue;
            keep(field->path);
            // A value left in place for the user keeps nothing of the program's key.
            if (now && now->is_structured()) {
                const Json clean = without_keys(*now, keys).value_or(Json());
                if (!values_equal(clean, *now))
                    if (auto done = put(field->path, clean); !done) return std::unexpected(done.error());
            }
        }

        remove_empty_containers(*document, file.fields);

        std::string rendered = render_document(*document);
        if (!file.existed && nothing_left(*document, rendered))
            writes.push_back({file.path, current, std::nullopt});
        else
            writes.push_back({file.path, current, std::move(rendered)});
    }
    return plan;
}

FileResult<std::vector<std::string>> restore_from_record(const RecordPlace& place, const FileOps& ops,
                                                         const std::vector<ConfigFile>& read_now) {
    auto loaded = load_record(place, ops);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::vector<std::string>{};
    const Record& record = **loaded;
    auto plan = plan_restore(record, ops, read_now);
    if (!plan) return std::unexpected(plan.error());

    // The changes go into the record before the files: a crash on the way leaves what the next start needs to
    // finish the restore.
    Record with_pending = record;
    with_pending.pending = pending_operation("restore", plan->writes, std::nullopt, record.keys, record.files,
                                             plan->from_backup);
    const bool staged = !with_pending.pending->changes.empty();
    if (staged)
        if (auto written = write_record(place.data_folder, with_pending, ops); !written)
            return std::unexpected(written.error());
    if (auto committed = commit_writes(plan->writes, ops); !committed) {
        // Nothing stays changed: the record goes back to what it was, so that nothing finishes the restore
        // behind the user's back.
        if (staged) (void)write_record(place.data_folder, record, ops);
        return std::unexpected(committed.error());
    }
    // The record goes with every backup it names: a value kept for the user is in the user's file, and a copy
    // of the file before the connect kept beyond the record would lie in the data folder for good.
    finish_restore(place.data_folder, record, ops);
    return std::move(plan->kept);
}

std::expected<std::vector<std::string>, Problem> restore_tool(App& app, std::string_view tool) {
    LogFields fields{{"tool", std::string(tool)}};
    const std::vector<ConfigFile> read_now = tool_config_files(app, tool);
    // A change that another run left to make waits when this restore cannot be made after it.
    auto ready = [&](const FileOps& files,
                     const std::optional<Record>& standing) -> std::expected<void, Problem> {
        if (!standing) return {};
        auto plan = plan_restore(*standing, files, read_now);
        if (!plan) return std::unexpected(file_problem(app, plan.error()));
        if (auto writable = check_commit(plan->writes, files); !writable)
            return std::unexpected(file_problem(app, writable.error()));
        return {};
    };
    if (auto finished = finish_interrupted(app, tool, ready); !finished) {
        log_operation(app, "restore", fields, finished.error());
        report_tool_problem(app, "restore", tool, problem_code(finished.error()));
        return std::unexpected(finished.error());
    }
    std::optional<Record> record;
    if (auto loaded = load_record(record_place(app, tool), *app.file_ops); loaded && *loaded) {
        record = std::move(**loaded);
        fields.emplace_back("model", record->model);
        for (const auto& file : record->files)
            log_event(
                *app.logger, LogLevel::info, "config_file",
                {{"operation", "restore"}, {"tool", std::string(tool)}, {"file", utf8_from_path(file.path)}});
    }
    auto restored = restore_from_record(record_place(app, tool), *app.file_ops, read_now);
    if (restored) {
        log_operation(app, "restore", fields, std::nullopt);
        return std::move(*restored);
    }
    Problem problem = file_problem(app, restored.error());
    log_operation(app, "restore", fields, problem);
    report_tool_problem(app, "restore", tool, problem_code(problem));
    return std::unexpected(problem);
}

RestoreAllResult restore_all_tools(App& app) {
    RestoreAllResult result;
    for (auto tool : kWritableToolIds) {
        auto restored = restore_tool(app, tool);
        if (!restored) {
            result.failed.push_back({std::string(tool), restored.error()});
            continue;
        }
        for (const auto& entry : *restored)
            result.kept.push_back(display_path(app, entry));
    }
    if (result.failed.empty())
        log_event(*app.logger, LogLevel::info, "restore_all", {{"result", "ok"}});
    else
        log_event(*app.logger, LogLevel::error, "restore_all", {{"result", "partial"}});
    return result;
}

}  // namespace calvedo

#include "core/engine/restore_engine.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "core/diag/operation_log.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/doc/document.hpp"
#include "core/engine/commit_writes.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_fields.hpp"
#include "core/text/unicode.hpp"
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

bool file_exists(const std::filesystem::path& path, const FileOps& ops) {
    auto attributes = ops.attributes(path);
    return attributes || attributes.error().kind != IoErrorClass::not_found;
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

// A backup that outlived its record holds what a kept value overrode; the log says where it lies.
void log_kept_backups(const App& app, std::string_view tool, const Record& record) {
    for (const auto& file : record.files)
        if (file.backup && file_exists(*file.backup, *app.file_ops))
            log_event(*app.logger, LogLevel::info, "backup_kept",
                      {{"tool", std::string(tool)},
                       {"file", utf8_from_path(file.path)},
                       {"backup", file.backup->string()}});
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

FileResult<std::vector<std::string>> restore_from_record(const std::string& data_dir, std::string_view tool,
                                                         const FileOps& ops,
                                                         const std::vector<ConfigFile>& read_now) {
    auto loaded = load_record(path_from_utf8(data_dir), tool, ops);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::vector<std::string>{};
    const Record& record = **loaded;

    std::vector<std::string> kept;
    std::vector<PendingWrite> writes;
    // A backup goes with the record only when nothing of its file was kept: what a kept value overrode at the
    // connect may exist nowhere else.
    Record discard = record;
    for (auto& file : discard.files) {
        auto bytes = read_file_bytes(file.path, ops);
        if (!bytes) return std::unexpected(bytes.error());
        if (!*bytes) {  // deleted by hand since: nothing to give back, unless it lives on under another name
            auto elsewhere = kept_elsewhere(record, file, read_now, ops);
            if (!elsewhere.empty()) file.backup.reset();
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
                writes.push_back({file.path, current, backup});
                continue;
            }
            // An existing file whose backup is gone: fall back to the key-by-key restore.
        }

        auto document = parse_document(file.format, current);
        if (!document) return std::unexpected(file_error_from_doc(file.path, document.error()));

        bool core_intact = false;
        for (const auto& field : file.fields)
            core_intact = core_intact ||
                          (field.ours && !is_updatable_key(field.path) && field_intact(*document, field));

        for (auto field = file.fields.rbegin(); field != file.fields.rend(); ++field) {
            bool revert = field_intact(*document, *field) || (is_updatable_key(field->path) && core_intact);
            if (revert) {
                if (!field->before) {
                    remove_value(*document, field->path);
                    for (auto parent = field->created_parents.rbegin();
                         parent != field->created_parents.rend(); ++parent)
                        if (is_empty_container(get_value(*document, *parent)))
                            remove_value(*document, *parent);
                } else if (!set_value(*document, field->path, *field->before)) {
                    return std::unexpected(FileError::parse(utf8_from_path(file.path), 0));
                }
                continue;
            }
            auto now = get_value(*document, field->path);
            bool unchanged =
                (!now && !field->before) || (now && field->before && values_equal(*now, *field->before));
            if (!unchanged) {
                kept.push_back(kept_entry(utf8_from_path(file.path), field->path));
                file.backup.reset();
            }
        }

        std::string rendered = render_document(*document);
        if (!file.existed && nothing_left(*document, rendered))
            writes.push_back({file.path, current, std::nullopt});
        else
            writes.push_back({file.path, current, std::move(rendered)});
    }

    if (auto committed = commit_writes(writes, ops); !committed) return std::unexpected(committed.error());
    delete_record(path_from_utf8(data_dir), discard, ops);
    return kept;
}

std::expected<std::vector<std::string>, Problem> restore_tool(App& app, std::string_view tool) {
    LogFields fields{{"tool", std::string(tool)}};
    std::optional<Record> record;
    if (auto loaded = load_record(path_from_utf8(app.data_dir), tool, *app.file_ops); loaded && *loaded) {
        record = std::move(**loaded);
        fields.emplace_back("model", record->model);
        for (const auto& file : record->files)
            log_event(
                *app.logger, LogLevel::info, "config_file",
                {{"operation", "restore"}, {"tool", std::string(tool)}, {"file", utf8_from_path(file.path)}});
    }
    auto restored = restore_from_record(app.data_dir, tool, *app.file_ops, tool_config_files(app, tool));
    if (restored) {
        if (record) log_kept_backups(app, tool, *record);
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

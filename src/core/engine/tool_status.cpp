#include "core/engine/tool_status.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "core/doc/atomic_file.hpp"
#include "core/doc/document.hpp"
#include "core/doc/read_cache.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/engine/pending_operation.hpp"
#include "core/engine/record.hpp"
#include "core/engine/record_fields.hpp"
#include "core/engine/record_place.hpp"
#include "core/product_constants.hpp"
#include "core/state/app.hpp"
#include "core/tools/catalog.hpp"
#include "core/tools/detection.hpp"
#include "core/tools/foreign_host.hpp"
#include "core/tools/model_offers.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

void flag_from_file_error(const App& app, ToolStatus& status, const FileError& error) {
    switch (error.kind) {
        case FileErrorKind::permission:
            status.flag = ToolFlag::perm;
            break;
        case FileErrorKind::race:
            status.flag = ToolFlag::race;
            break;
        case FileErrorKind::io:
            status.flag = ToolFlag::io;
            break;
        case FileErrorKind::record:
            status.flag = ToolFlag::record;
            break;
        case FileErrorKind::parse:
            status.flag = ToolFlag::parse;
            break;
    }
    status.detail = display_path(app, error.file);
    status.line = error.kind == FileErrorKind::parse ? error.line : 0;
}

// The first file that exists but does not parse; unreadable files are skipped.
std::optional<FileError> first_parse_error(const std::vector<ConfigFile>& files, ReadCache& reads) {
    for (const auto& file : files) {
        const auto& bytes = reads.bytes(path_from_utf8(file.path));
        if (!bytes || !*bytes) continue;
        const auto& document = reads.parsed(path_from_utf8(file.path), file.format);
        if (!document) return file_error_from_doc(path_from_utf8(file.path), document.error());
    }
    return std::nullopt;
}

std::optional<std::string> text_at(ReadCache& reads, const std::filesystem::path& path, FileFormat format,
                                   const KeyPath& key) {
    const Document* document = reads.open(path, format);
    if (!document) return std::nullopt;
    auto value = get_value(*document, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The key path of the tool's own current model, and which recorded file (by position) holds it.
std::optional<std::pair<std::size_t, KeyPath>> model_key(std::string_view tool) {
    if (tool == "cx" || tool == "oc") return std::pair<std::size_t, KeyPath>{0, {"model"}};
    if (tool == "km") return std::pair<std::size_t, KeyPath>{0, {"default_model"}};
    if (tool == "gm") return std::pair<std::size_t, KeyPath>{1, {"model", "name"}};
    return std::nullopt;
}

// The library index names the applied entry by id, and the id becomes a file name. Entry ids are UUIDs, so
// only plain id characters are followed: besides the path characters, a drive prefix ("C:x"), a device name
// on Windows, an empty name or a NUL (which cuts the name short at the system call) could otherwise lead the
// read to some other file.
bool followable_entry_id(std::string_view id) {
    if (id.empty() || has_path_chars(id)) return false;
    for (char c : id) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_';
        if (!plain) return false;
    }
    return true;
}

// What the status judges of a record whose changes an operation cut short, when the next operation cannot
// make them now: a change still to make is not someone else's change, so the tool shows as those changes
// will leave it.
struct WaitingChanges {
    // A change still to make whose file is read-only now: until someone makes it writable the tool is stuck,
    // and says why.
    std::optional<FileError> stuck;
    // The files the status cannot judge yet: a change of theirs is still to make, so the record describes
    // them as that change leaves them, not as they stand. A restore cut short leaves nothing of the program's
    // to judge.
    std::vector<std::filesystem::path> unsettled;
    // The files to judge as they stand, each as the record that will stand describes it: a file whose change
    // will never be made (the user changed it first) as the record before the operation does, or not at all
    // where that record had no such file.
    std::vector<FileRecord> judged;
};

WaitingChanges waiting_changes(const Record& record, const FileOps& ops) {
    WaitingChanges out;
    if (!record.pending) {
        out.judged = record.files;
        return out;
    }
    const PendingOperation& pending = *record.pending;
    const bool restore = pending.operation == "restore";
    std::map<std::filesystem::path, ChangeState> states;
    for (const auto& change : pending.changes) {
        // A file that cannot be read is judged as it stands, where the failure shows.
        auto state = change_state(pending, change, {}, ops);
        if (!state) continue;
        states[change.path] = *state;
        if (*state != ChangeState::undone || out.stuck) continue;
        if (auto attributes = ops.attributes(change.path); attributes && attributes->read_only)
            out.stuck = FileError::permission(utf8_from_path(change.path));
    }
    const std::vector<FileRecord> no_files;
    const std::vector<FileRecord>& earlier = pending.previous ? pending.previous->files : no_files;
    for (const auto& file : record.files) {
        const auto state = states.find(file.path);
        if (restore || (state != states.end() && state->second == ChangeState::undone)) {
            out.unsettled.push_back(file.path);
        } else if (state != states.end() && state->second == ChangeState::never_made &&
                   pending.previous_known) {
            if (const FileRecord* old = file_named(earlier, file.path)) out.judged.push_back(*old);
        } else {
            out.judged.push_back(file);
        }
    }
    return out;
}

bool plan_differs(const App& app, std::string_view tool, const std::string& model,
                  const std::vector<std::string>& offered, const std::string& key, ReadCache& reads) {
    for (const auto& file : tool_plan(app, tool, model, offered, key, app.origin, reads)) {
        const Document* document = reads.open(path_from_utf8(file.path), file.format);
        if (!document) return true;
        for (const auto& patch : file.patches) {
            auto current = get_value(*document, patch.path);
            if (!patch.value) {
                if (current) return true;
            } else if (!current || !values_equal(*current, *patch.value)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string_view tool_flag_word(ToolFlag flag) {
    static constexpr std::array<std::string_view, 9> kWords = {"mdm", "blocked", "parse", "perm", "race",
                                                               "io",  "record",  "drift", "other"};
    return kWords[static_cast<std::size_t>(flag)];
}

Json tool_status_to_json(const ToolStatus& s) {
    Json out = Json::object();
    out["id"] = s.id;
    out["kind"] = tool_kind_word(s.kind);
    out["installed"] = s.installed;
    out["connected"] = s.connected;
    out["outdated"] = s.outdated;
    out["model"] = s.model ? Json(*s.model) : Json(nullptr);
    out["flag"] = s.flag ? Json(tool_flag_word(*s.flag)) : Json(nullptr);
    out["detail"] = s.detail ? Json(*s.detail) : Json(nullptr);
    out["line"] = s.line;
    out["files"] = s.files;
    return out;
}

bool tool_blocked(const Rules& rules, std::string_view tool) {
    auto entry = rules.blocked.find(std::string(tool));
    if (entry == rules.blocked.end()) return false;
    for (const auto& version : entry->second)
        if (version == kAppVersion) return true;
    return false;
}

bool has_path_chars(std::string_view text) {
    return text.find_first_of("/\\.") != std::string_view::npos;
}

std::string sibling_path(std::string_view file, std::string_view name) {
    auto cut = file.find_last_of("/\\");
    if (cut == std::string_view::npos) return std::string(name);
    return std::string(file.substr(0, cut + 1)) + std::string(name);
}

namespace {

std::optional<std::string> foreign_host_of(const App& app, std::string_view tool,
                                           const std::vector<ConfigFile>& files, ReadCache& reads) {
    const std::string& domain = app.brand->domain;
    if (tool == "cc") {
        auto url =
            text_at(reads, path_from_utf8(files[0].path), files[0].format, {"env", "ANTHROPIC_BASE_URL"});
        return url ? foreign_host(domain, *url) : std::nullopt;
    }
    if (tool == "gm") {
        auto url = text_at(reads, path_from_utf8(files[0].path), files[0].format, {"GOOGLE_GEMINI_BASE_URL"});
        return url ? foreign_host(domain, *url) : std::nullopt;
    }
    if (tool == "cx") {
        const Document* document = reads.open(path_from_utf8(files[0].path), files[0].format);
        if (!document) return std::nullopt;
        auto provider = get_value(*document, {"model_provider"});
        if (!provider || !provider->is_string() || *provider == "openai") return std::nullopt;
        const std::string name = provider->get<std::string>();
        auto url = get_value(*document, {"model_providers", name, "base_url"});
        if (!url) return name;  // a provider without an address is reported by its name
        if (!url->is_string()) return std::nullopt;
        return foreign_host(domain, url->get<std::string>());
    }
    if (tool == "cd") {
        auto applied = text_at(reads, path_from_utf8(files[2].path), files[2].format, {"appliedId"});
        if (!applied || !followable_entry_id(*applied)) return std::nullopt;
        auto url = text_at(reads, path_from_utf8(sibling_path(files[2].path, *applied + ".json")),
                           FileFormat::json, {"inferenceGatewayBaseUrl"});
        return url ? foreign_host(domain, *url) : std::nullopt;
    }
    return std::nullopt;
}

ToolStatus inspect_with(const App& app, std::string_view tool, const std::string& data_dir,
                        const Rules& rules, ReadCache& reads) {
    ToolStatus status;
    status.id = std::string(tool);
    status.kind = tool_kind(tool);
    status.installed = tool_installed(app, tool);
    const auto config_files = tool_config_files(app, tool);
    for (const auto& file : config_files)
        status.files.push_back(display_path(app, file.path));
    if (status.kind != ToolKind::write) return status;

    RecordPlace place = record_place(app, tool);
    place.data_folder = path_from_utf8(data_dir);
    auto loaded = load_record(place, *app.file_ops);
    if (!loaded) {
        status.flag = ToolFlag::record;
        return status;
    }
    if (!*loaded) {
        if (managed_by_policy(app, tool)) {
            status.flag = ToolFlag::mdm;
        } else if (tool_blocked(rules, tool)) {
            status.flag = ToolFlag::blocked;
        } else if (auto error = first_parse_error(config_files, reads)) {
            flag_from_file_error(app, status, *error);
        } else if (auto host = foreign_host_of(app, tool, config_files, reads)) {
            status.flag = ToolFlag::other;
            status.detail = *host;
        }
        return status;
    }

    const Record& record = **loaded;
    status.connected = true;
    status.model = record.model;
    status.files.clear();
    for (const auto& file : record.files)
        status.files.push_back(display_path(app, utf8_from_path(file.path)));

    const WaitingChanges waiting = waiting_changes(record, *app.file_ops);
    if (waiting.stuck) {
        flag_from_file_error(app, status, *waiting.stuck);
        return status;
    }
    auto is_unsettled = [&](const std::filesystem::path& path) {
        return std::find(waiting.unsettled.begin(), waiting.unsettled.end(), path) != waiting.unsettled.end();
    };
    for (const auto& file : waiting.judged) {
        const auto& bytes = reads.bytes(file.path);
        if (!bytes) {
            flag_from_file_error(app, status, bytes.error());
            return status;
        }
        // A recorded file that was deleted reads as empty text.
        const auto& document = reads.parsed(file.path, file.format);
        if (!document) {
            flag_from_file_error(app, status, file_error_from_doc(file.path, document.error()));
            return status;
        }
        for (const auto& field : file.fields) {
            if (field.ours && !field.leftover && !is_updatable_key(field.path) &&
                !holds_program_value(*document, field)) {
                status.flag = ToolFlag::drift;
                return status;
            }
        }
    }

    if (auto key = model_key(tool); key && key->first < record.files.size()) {
        const FileRecord& file = record.files[key->first];
        if (auto value = is_unsettled(file.path) ? std::nullopt
                                                 : text_at(reads, file.path, file.format, key->second)) {
            const std::string prefix = app.brand->id + "/";
            status.model = value->starts_with(prefix) ? value->substr(prefix.size()) : *value;
        }
    }
    if (tool_blocked(rules, tool)) status.flag = ToolFlag::blocked;
    return status;
}

}  // namespace

std::optional<std::string> configured_foreign_host(const App& app, std::string_view tool) {
    ReadCache reads(*app.file_ops);
    return foreign_host_of(app, tool, tool_config_files(app, tool), reads);
}

ToolStatus inspect_tool(const App& app, std::string_view tool, const std::string& data_dir,
                        const Rules& rules) {
    ReadCache reads(*app.file_ops);
    return inspect_with(app, tool, data_dir, rules, reads);
}

ToolStatus detect_tool(const App& app, const Rules& rules, const std::optional<std::string>& key,
                       std::string_view tool) {
    // One cache for the whole look at the tool: the inspection, the plan and the comparison read the same
    // files.
    ReadCache reads(*app.file_ops);
    ToolStatus status = inspect_with(app, tool, app.data_dir, rules, reads);
    if (status.connected && !status.flag && status.model && key) {
        auto offered = models_for_tool(app, tool);
        if (!offered.empty()) status.outdated = plan_differs(app, tool, *status.model, offered, *key, reads);
    }
    std::string state = status.flag       ? std::string(tool_flag_word(*status.flag))
                        : status.outdated ? "outdated"
                                          : "normal";
    log_event(*app.logger, LogLevel::info, "tool_detected",
              {{"tool", status.id},
               {"installed", status.installed ? "true" : "false"},
               {"connected", status.connected ? "true" : "false"},
               {"status", state}});
    return status;
}

}  // namespace calvedo

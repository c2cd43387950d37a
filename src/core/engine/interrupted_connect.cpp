#include "core/engine/interrupted_connect.hpp"

#include "app/app.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/engine/fingerprint.hpp"
#include "core/tools/tool_table.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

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

void clear_if_interrupted(App& app, std::string_view tool, std::optional<Record>& record) {
    if (!record || !is_interrupted_connect(*record, *app.file_ops)) return;
    delete_record(path_from_utf8(app.data_dir), *record, *app.file_ops);
    log_event(*app.logger, LogLevel::info, "interrupted_connect", {{"tool", std::string(tool)}});
    record.reset();
}

void clear_interrupted_connects(App& app) {
    std::lock_guard operation(app.op_lock);
    for (auto tool : kWritableToolIds) {
        auto loaded = load_record(path_from_utf8(app.data_dir), tool, *app.file_ops);
        if (!loaded || !*loaded) continue;
        clear_if_interrupted(app, tool, *loaded);
    }
}

}  // namespace calvedo

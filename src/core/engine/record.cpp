/*
 * Reads, writes and deletes a tool's record file, and decides which paths a record may name. A
 * load parses the text with record_from_text and then puts it through record_within, so a caller
 * gets a record only when both accept it. A write goes the other way: a copy is stripped of keys,
 * turned into text and handed to write_atomic with the bytes the file held before. Both ways of
 * deleting backups go by named_backups, so a new place for a backup path in the record must be
 * added there too.
 */
#include "core/engine/record.hpp"

#include <algorithm>

#include "base/ids/uuid.hpp"
#include "core/doc/atomic_file.hpp"
#include "core/doc/values_equal.hpp"
#include "core/engine/key_traces.hpp"
#include "core/engine/record_format.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

// Paths are compared element by element as written, with no look at the disk: "a/./b" does not
// match "a/b", and a link's target matches only if tool_files lists it.
bool is_tool_file(const std::filesystem::path& path, const RecordPlace& place) {
    return std::find(place.tool_files.begin(), place.tool_files.end(), path) != place.tool_files.end();
}

// The parent must equal the backups folder exactly, so a path that goes on through ".." or a
// subfolder fails even though it starts with that folder.
bool is_backup_of(const std::filesystem::path& path, const RecordPlace& place) {
    return path.parent_path() == place.data_folder / "backups" &&
           is_backup_name(place.tool, utf8_from_path(path.filename()));
}

// For "/a/b/f" the folders that pass are "/a/b", "/a" and "/"; the file's own path does not.
bool is_folder_above(const std::filesystem::path& folder, const std::filesystem::path& file) {
    for (auto at = file.parent_path(); !at.empty(); at = at.parent_path()) {
        if (at == folder) return true;
        // A root is its own parent, so without this stop the loop would never end for an absolute
        // path; a relative one ends at the empty path.
        if (at == at.parent_path()) break;
    }
    return false;
}

// One path out of place fails the whole list; an empty list passes.
bool files_within(const std::vector<FileRecord>& files, const RecordPlace& place) {
    for (const auto& file : files) {
        if (!is_tool_file(file.path, place)) return false;
        if (file.backup && !is_backup_of(*file.backup, place)) return false;
        for (const auto& folder : file.created_folders)
            if (!is_folder_above(folder, file.path)) return false;
    }
    return true;
}

bool names_file(const std::vector<FileRecord>& files, const std::filesystem::path& path) {
    return std::any_of(files.begin(), files.end(), [&](const FileRecord& f) { return f.path == path; });
}

// Groups of 8-4-4-4-12 digits put the dashes at 8, 13, 18 and 23. Upper-case digits fail, and the
// version digit is not looked at.
bool uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// None can also come out of a value that was there, when without_keys leaves nothing of it; the
// record then says that the key held no value.
std::optional<Json> clean_value(const std::optional<Json>& value, const std::vector<std::string>& keys) {
    if (!value) return std::nullopt;
    return without_keys(*value, keys);
}

// Every value the record keeps of a tool's file, without the keys: a value the user left in place may
// still carry a key the program once wrote there.
void clean_files(std::vector<FileRecord>& files, const std::vector<std::string>& keys) {
    for (auto& file : files) {
        for (auto& field : file.fields) {
            field.before = clean_value(field.before, keys);
            if (!field.shared) continue;
            std::vector<Json> dropped;
            for (const auto& element : field.shared->dropped) {
                auto clean = without_keys(element, keys);
                if (!clean) continue;
                // Two elements that differed only in a key can be equal once it is gone; the first
                // one stays.
                bool twice = std::any_of(dropped.begin(), dropped.end(),
                                         [&](const Json& e) { return values_equal(e, *clean); });
                if (!twice) dropped.push_back(std::move(*clean));
            }
            field.shared->dropped = std::move(dropped);
        }
    }
}

}  // namespace

// The pointer leads into `files` and lasts only until that vector changes.
const FileRecord* file_named(const std::vector<FileRecord>& files, const std::filesystem::path& path) {
    for (const auto& file : files)
        if (file.path == path) return &file;
    return nullptr;
}

std::filesystem::path record_path(const std::filesystem::path& data_folder, std::string_view tool) {
    return data_folder / "records" / path_from_utf8(std::string(tool) + ".json");
}

// is_backup_name takes this shape apart again, so the two must change together.
std::string backup_file_name(std::string_view tool, std::size_t index) {
    return std::string(tool) + "-" + std::to_string(index) + "-" + random_uuid_v4();
}

std::filesystem::path backup_path(const std::filesystem::path& data_folder, std::string_view tool,
                                  std::size_t index) {
    return data_folder / "backups" / path_from_utf8(backup_file_name(tool, index));
}

// For tool "abc" and name "abc-12-<UUID>", cutting 4 characters leaves "12-<UUID>", with the dash
// at 2. One to six digits may stand before that dash. A tool "abc-x" is not taken for "abc": its
// names leave "x-12-<UUID>", and "x" is no digit.
bool is_backup_name(std::string_view tool, std::string_view name) {
    if (tool.empty() || !name.starts_with(tool) || name.size() <= tool.size() || name[tool.size()] != '-')
        return false;
    name.remove_prefix(tool.size() + 1);
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 6) return false;
    for (char c : name.substr(0, dash))
        if (c < '0' || c > '9') return false;
    return uuid_text(name.substr(dash + 1));
}

bool record_within(const Record& record, const RecordPlace& place) {
    if (record.tool != place.tool || !files_within(record.files, place)) return false;
    if (!record.pending) return true;
    const PendingOperation& pending = *record.pending;
    if (pending.previous && !files_within(pending.previous->files, place)) return false;
    for (const auto& change : pending.changes) {
        // A file may stand only in the previous connection, when the new one no longer has it.
        // Both lists have passed files_within by now, so a named path needs no check of its own
        // against the tool's files.
        const bool named = names_file(record.files, change.path) ||
                           (pending.previous && names_file(pending.previous->files, change.path));
        if (!named) return false;
        if (change.from_backup && !is_backup_of(*change.from_backup, place)) return false;
    }
    return true;
}

std::vector<std::filesystem::path> named_backups(const Record& record) {
    std::vector<std::filesystem::path> out;
    auto add = [&](const std::optional<std::filesystem::path>& backup) {
        if (backup && std::find(out.begin(), out.end(), *backup) == out.end()) out.push_back(*backup);
    };
    for (const auto& file : record.files)
        add(file.backup);
    if (record.pending) {
        for (const auto& change : record.pending->changes)
            add(change.from_backup);
        if (record.pending->previous)
            for (const auto& file : record.pending->previous->files)
                add(file.backup);
    }
    return out;
}

// With no `after`, every backup goes. One that `after` names only in its pending operation is
// still kept, since finishing that operation may need it.
void delete_dropped_backups(const Record& before, const std::optional<Record>& after, const FileOps& ops) {
    const auto kept = after ? named_backups(*after) : std::vector<std::filesystem::path>{};
    for (const auto& backup : named_backups(before))
        if (std::find(kept.begin(), kept.end(), backup) == kept.end()) (void)ops.remove(backup);
}

FileResult<std::optional<Record>> load_record(const RecordPlace& place, const FileOps& ops) {
    auto bytes = read_file_bytes(record_path(place.data_folder, place.tool), ops);
    if (!bytes) return std::unexpected(bytes.error());
    // No file is a success without a record, apart from a failure to read, which is returned
    // above.
    if (!bytes->has_value()) return std::optional<Record>();
    auto record = record_from_text(**bytes);
    if (!record || !record_within(*record, place)) return std::unexpected(FileError::record());
    return std::optional<Record>(std::move(*record));
}

FileResult<void> write_record(const std::filesystem::path& data_folder, const Record& record,
                              const FileOps& ops) {
    const std::filesystem::path file = record_path(data_folder, record.tool);
    if (auto made = ops.create_directories(data_folder); !made) {
        return std::unexpected(file_error_from_io(file, made.error()));
    }
    // Read before the text is made, as these are the bytes write_atomic is told to replace.
    auto current = read_file_bytes(file, ops);
    if (!current) return std::unexpected(current.error());
    // The caller's record stays as it is and may still hold values that the written one lacks.
    Record clean = record;
    clean_files(clean.files, clean.keys);
    if (clean.pending && clean.pending->previous) clean_files(clean.pending->previous->files, clean.keys);
    auto text = record_to_text(clean);
    // Also the outcome for a record that would not read back equal to itself; the old file is then
    // left untouched.
    if (!text) return std::unexpected(FileError::record());
    return write_atomic(file, *current, *text, ops);
}

void delete_record(const std::filesystem::path& data_folder, const Record& record, const FileOps& ops) {
    // The record first: a crash in between leaves a backup that nothing names, which the next start deletes,
    // never a record that names a backup that is gone.
    (void)ops.remove(record_path(data_folder, record.tool));
    // The list comes from the record in memory, so it is still at hand once the file is gone.
    for (const auto& backup : named_backups(record))
        (void)ops.remove(backup);
}

}  // namespace calvedo

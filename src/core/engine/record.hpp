#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/doc/file_format.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// A list that the program shares with the user and the tool (WorkBuddy's models, Claude Desktop's library
// entries): the program owns only its own elements in it.
struct SharedList {
    std::vector<std::string> added;  // value_fingerprint of each element the program put in
    std::vector<Json> dropped;       // elements of someone else's that the program left out, to give back
    bool operator==(const SharedList&) const = default;
};

// One key the system changed in a file.
struct Field {
    KeyPath path;
    std::optional<Json> before;       // none: the key did not exist (or held null)
    std::optional<std::string> ours;  // value_fingerprint of what the system wrote; none: it removed the key
    std::vector<KeyPath> created_parents;  // containers the system had to create, shortest first
    std::optional<SharedList> shared;      // set for a list shared with the user
    bool conditional = false;              // written only because the user had the key: theirs to take away
    // Written by an earlier connect of the connection for a model list the tool no longer gets (an old model
    // entry, a provider no model needs now): a restore still takes it away, but a change to it is no drift.
    bool leftover = false;
    bool operator==(const Field&) const = default;
};

// One configuration file of a connection.
struct FileRecord {
    std::filesystem::path path;
    FileFormat format = FileFormat::json;
    bool existed = false;
    std::optional<std::filesystem::path> backup;
    std::string after;  // sha256_hex of the bytes last written, empty once someone else changed the file
    std::vector<Field> fields;
    std::vector<std::filesystem::path>
        created_folders;  // made for the file, deepest last; removed when empty
    bool operator==(const FileRecord&) const = default;
};

// One value of the record's that a change alters: value_fingerprint of what its key holds before the change
// and after it, none for no value.
struct ValueChange {
    KeyPath path;
    std::optional<std::string> was;
    std::optional<std::string> now;
    // Where the key holds a list on both sides (or none on one): value_fingerprint of each element the change
    // takes out of it and of each it puts in, so that a list the user added an entry of their own to since
    // still tells.
    std::vector<std::string> gone;
    std::vector<std::string> added;
    bool operator==(const ValueChange&) const = default;
};

// A change of one file that an operation has decided on and not yet made, kept in the record until it is
// made, so that the next start can finish an operation that a crash cut short.
struct PendingFileChange {
    std::filesystem::path path;
    std::optional<std::string> expected;  // sha256_hex of the bytes the change replaces; none: no file
    std::optional<std::string> result;    // sha256_hex of the bytes it writes; none: the file is deleted
    // The new bytes split at every occurrence of a key, so that the record never holds a key; none with
    // `from_backup` none: the file is deleted.
    std::optional<std::vector<std::string>> pieces;
    // value_fingerprint of the key that goes between each two pieces; empty in a record of an earlier build,
    // where every joint is the operation's `key`.
    std::vector<std::string> joints;
    std::optional<std::filesystem::path> from_backup;  // the new bytes are the backup's
    // The values the change alters, so that a file someone edited before the next start still tells whether
    // the change was made before the edit; none in a record of an earlier build, or where either side of the
    // change does not parse.
    std::optional<std::vector<ValueChange>> values;
    FileFormat format = FileFormat::json;  // how the file reads, for `values`
    bool operator==(const PendingFileChange&) const = default;
};

// What a tool's record said before a connect changed it.
struct RecordedConnection {
    std::string model;
    std::vector<FileRecord> files;
    bool operator==(const RecordedConnection&) const = default;
};

struct PendingOperation {
    std::string operation;  // "connect": the record is the outcome; "restore": the record goes at the end
    std::optional<std::string> key;  // value_fingerprint of the key the operation wrote
    std::vector<PendingFileChange> changes;
    // A connect's record before it: where a change can no longer be made (the key it needs is gone from the
    // store), that file keeps what this says of it. None for a first connect.
    std::optional<RecordedConnection> previous;
    bool previous_known = true;  // false in a record of an earlier build, which kept no previous
    bool operator==(const PendingOperation&) const = default;
};

// What a connect changed for one tool: enough to undo it and to tell the system's values from the user's.
struct Record {
    std::string tool;
    std::string model;
    std::vector<FileRecord> files;
    std::vector<std::string> keys;  // value_fingerprint of every key the connects wrote into the files
    std::optional<PendingOperation> pending;
    bool operator==(const Record&) const = default;
};

// The record of the file at `path` among `files`; null when there is none.
const FileRecord* file_named(const std::vector<FileRecord>& files, const std::filesystem::path& path);

// <data folder>/records/<tool>.json
std::filesystem::path record_path(const std::filesystem::path& data_folder, std::string_view tool);

// "<tool>-<index>-<random version-4 UUID>": each call names a new backup.
std::string backup_file_name(std::string_view tool, std::size_t index);
// <data folder>/backups/<backup_file_name>
std::filesystem::path backup_path(const std::filesystem::path& data_folder, std::string_view tool,
                                  std::size_t index);

// Where one tool's record lies, and what it may name. A record is outside input (a hand edit or a broken
// disk can change it), so it may name nothing but the tool's own files and the program's backups of them.
struct RecordPlace {
    std::filesystem::path data_folder;
    std::string tool;
    // Every place the tool's files may be, and the targets the links among them resolve to.
    std::vector<std::filesystem::path> tool_files;
};

// Whether every path the record names is one it may name: the tool's files, backups of this tool in the
// data folder's "backups", folders above the file they were made for; and whether it is this tool's.
bool record_within(const Record& record, const RecordPlace& place);

// None when the tool has no record; a record file that does not read as one, or that names anything it may
// not name, is a record failure.
FileResult<std::optional<Record>> load_record(const RecordPlace& place,
                                              const FileOps& ops = system_file_ops());

// Replaces the record file whole, and only if nobody changed it while the new text was being made. Every
// value the record keeps is written without the keys it names: nothing outside the credential store holds
// a key.
FileResult<void> write_record(const std::filesystem::path& data_folder, const Record& record,
                              const FileOps& ops = system_file_ops());

// Deletes the record file, then its backups; every failure is ignored.
void delete_record(const std::filesystem::path& data_folder, const Record& record,
                   const FileOps& ops = system_file_ops());

// Whether a file name in "backups" is the name of a backup of this tool ("<tool>-<index>-<UUID>").
bool is_backup_name(std::string_view tool, std::string_view name);

// The backups the record names: its files', its pending changes' and those of the record before it.
std::vector<std::filesystem::path> named_backups(const Record& record);

// Deletes the backups that `before` names and `after` does not; failures are ignored.
void delete_dropped_backups(const Record& before, const std::optional<Record>& after,
                            const FileOps& ops = system_file_ops());

}  // namespace calvedo

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/atomic_file.hpp"
#include "core/engine/file_preview.hpp"
#include "core/engine/record.hpp"

namespace calvedo {

// The keys at hand to join a change's pieces with: value_fingerprint of the key text → the text.
using KnownKeys = std::map<std::string, std::string>;

// The file changes an operation is about to commit, as its record keeps them until they are made. New bytes
// are split at every occurrence of `key` and of every key of `key_prints` found in them, so that the record
// never holds a key; a file that gets a backup's bytes names the backup instead (`from_backup`: file path →
// backup path). Each change keeps what it alters of the values `described` records for its file.
PendingOperation pending_operation(
    std::string operation, const std::vector<PendingWrite>& writes, const std::optional<std::string>& key,
    const std::vector<std::string>& key_prints, const std::vector<FileRecord>& described,
    const std::map<std::filesystem::path, std::filesystem::path>& from_backup = {});

// Where one change stands: made already, or still to make (its file holds what the change replaces). A file
// that someone changed since tells by its values whether the change was made before (made_then_edited) or
// never was (never_made, and now never will be); overtaken where it tells neither, or where the backup the
// change gives back is gone.
enum class ChangeState { done, undone, made_then_edited, never_made, overtaken };

// Whether the change's values are in its file: made, whether someone changed the file since or not.
inline bool is_made(ChangeState state) {
    return state == ChangeState::done || state == ChangeState::made_then_edited;
}
// Whether the file still carries what the change replaces: not made now, and maybe never.
inline bool is_unmade(ChangeState state) {
    return state == ChangeState::undone || state == ChangeState::never_made;
}

// What one change's file holds now.
FileResult<ChangeState> change_state(const PendingOperation& pending, const PendingFileChange& change,
                                     const KnownKeys& keys, const FileOps& ops = system_file_ops());

// What each change's file holds now. `keys` serve only a record of an earlier build, which kept no hash of
// the new bytes: its changes are told done by joining their pieces.
FileResult<std::vector<ChangeState>> pending_states(const PendingOperation& pending, const KnownKeys& keys,
                                                    const FileOps& ops = system_file_ops());

// Whether making an undone change needs a key, or telling whether it is done does.
bool needs_key(const PendingOperation& pending, const std::vector<ChangeState>& states);

// Makes every undone change that the keys at hand can make, each only while its file still holds what the
// change replaces; a change whose key is not at hand stays undone. A failure to write stops at once.
FileResult<void> make_undone_changes(const PendingOperation& pending, std::vector<ChangeState>& states,
                                     const KnownKeys& keys, const FileOps& ops = system_file_ops());

// What make_undone_changes would do, done to nothing but the view it returns: the states come out as the
// making would leave them, and a file that the making would find read-only fails as it would.
FileResult<FileView> preview_undone_changes(const PendingOperation& pending, std::vector<ChangeState>& states,
                                            const KnownKeys& keys, const FileOps& ops = system_file_ops());

}  // namespace calvedo

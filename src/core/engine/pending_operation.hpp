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
// backup path).
PendingOperation pending_operation(
    std::string operation, const std::vector<PendingWrite>& writes, const std::optional<std::string>& key,
    const std::vector<std::string>& key_prints,
    const std::map<std::filesystem::path, std::filesystem::path>& from_backup = {});

// Where one change stands: made already, still to make (its file holds what the change replaces), or
// overtaken (someone changed the file since, or the backup it gives back is gone).
enum class ChangeState { done, undone, overtaken };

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

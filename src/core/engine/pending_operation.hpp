#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/doc/atomic_file.hpp"
#include "core/engine/record.hpp"

namespace calvedo {

// The file changes an operation is about to commit, as its record keeps them until they are made. New bytes
// are split at every occurrence of `key`, so that the record never holds the key; a file that gets a backup's
// bytes names the backup instead (`from_backup`: file path → backup path).
PendingOperation pending_operation(
    std::string operation, const std::vector<PendingWrite>& writes, const std::optional<std::string>& key,
    const std::map<std::filesystem::path, std::filesystem::path>& from_backup = {});

// Whether making the changes needs the key text back.
bool needs_key(const PendingOperation& pending);

// Makes what is left of the changes after a crash: a file that holds the new bytes already is left alone, a
// file that still holds what the change replaces gets the new bytes, and a file that someone else changed
// since is left as it is and returned. `key` is the key of the pieces when needs_key holds.
FileResult<std::vector<std::filesystem::path>> make_pending_changes(const PendingOperation& pending,
                                                                    const std::optional<std::string>& key,
                                                                    const FileOps& ops = system_file_ops());

}  // namespace calvedo

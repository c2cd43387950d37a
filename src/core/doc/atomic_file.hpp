#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// One planned change of one file.
struct PendingWrite {
    std::filesystem::path path;
    std::optional<std::string> expected;   // the bytes read, none when the file did not exist
    std::optional<std::string> new_bytes;  // none when the file is to be deleted
};

// The permission and sharing classes keep their meaning; everything else, not-found included, is io.
FileError file_error_from_io(const std::filesystem::path& path, const IoError& error);

// The whole file; none when it (or a folder on its path) does not exist.
FileResult<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path,
                                                       const FileOps& ops = system_file_ops());

// Replaces the file (the final target when the path is a link) with `new_bytes` through a flushed temporary
// file and a rename, but only when it still holds `expected` (none: the file must not exist). A change made
// by another program in between is a race, never overwritten.
FileResult<void> write_atomic(const std::filesystem::path& path, const std::optional<std::string>& expected,
                              std::string_view new_bytes, const FileOps& ops = system_file_ops());

// What write_atomic refuses before it writes anything: a read-only file (the target when the path is a link).
FileResult<void> check_writable(const std::filesystem::path& path, const FileOps& ops = system_file_ops());

// Removes the temporary files of ours that a stopped program left in the folder (killed between creating one
// and its rename). Only under the operation lock: no other write of ours is then in flight there.
void remove_stale_temporaries(const std::filesystem::path& folder, const FileOps& ops = system_file_ops());

// Deletes the file only when it still holds `expected`.
FileResult<void> remove_if_unchanged(const std::filesystem::path& path, std::string_view expected,
                                     const FileOps& ops = system_file_ops());

}  // namespace calvedo

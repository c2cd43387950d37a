#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "core/engine/record.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;

// An operation writes its tool's record, with the file changes it is about to make, before it changes any
// file. When a crash stops it on the way, the next start, and before it the next operation on the tool,
// makes the changes that are left: the tool then stands exactly as if the operation had ended normally. A
// change that can no longer be made because the key it writes is gone from the credential store (another
// process changed or removed the key since) is not made: its file keeps what the record before the operation
// said of it. A failure to write leaves the record as it is, so that the next try can finish the work.
// Callers hold the operation lock.
//
// An operation that comes after passes its own planning as `check`: it is made first on the files and the
// record as finishing would leave them, and when it fails nothing is finished and its failure is the answer.
// A failed operation thus changes no file; the change waits for an operation (or a start) that can go on.
using PlanCheck =
    std::function<std::expected<void, Problem>(const FileOps& files, const std::optional<Record>& record)>;
std::expected<void, Problem> finish_interrupted(App& app, std::string_view tool, const PlanCheck& check = {});

// At start-up, under the operation lock: finishes every writable tool's interrupted operation, removes the
// temporary files that a stopped program left in the data folder and in the tools' folders (and in the
// folders the tools' links lead to), and deletes the backups that no record names.
void finish_interrupted_operations(App& app);

// For a look at the tools while another process of the program may have stopped in the middle of an
// operation: takes the operation lock and finishes what a record still lists, for the tools that have such
// a record only. A tool that cannot be finished now shows why in its status.
void finish_listed_changes(App& app);

// The end of a restore: the record goes with every backup it names, and the folders that the connect made
// for files that are gone now go too when empty.
void finish_restore(const std::filesystem::path& data_folder, const Record& record, const FileOps& ops);

// Removes the folders that a connect made for the file (deepest first), while they are empty and the file is
// gone: they held nothing but what the program put there.
void remove_created_folders(const FileRecord& file, const FileOps& ops);

// A record that the release before change records held pending changes wrote just before it was stopped:
// every file still holds exactly what its backup holds, a file the connect was to create does not exist,
// and some file still lacks what the connect meant to write. Nothing was changed, so nothing needs undoing.
// Any file that cannot be read makes the answer no.
bool is_interrupted_connect(const Record& record, const FileOps& ops = system_file_ops());

}  // namespace calvedo

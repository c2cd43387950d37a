#pragma once

#include <expected>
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
// failure leaves the record as it is, so that the next try can finish the work.
std::expected<void, Problem> finish_interrupted(App& app, std::string_view tool);

// At start-up, under the operation lock: finishes every writable tool's interrupted operation and removes the
// temporary files that a stopped program left in the data folder and in the tools' folders.
void finish_interrupted_operations(App& app);

// The end of a restore: the folders that the connect made for files that are gone now go too when empty, and
// the record goes with its backups, except those `record.pending` keeps for values left in place.
void finish_restore(const std::filesystem::path& data_folder, Record record, const FileOps& ops);

// A record that the release before change records held pending changes wrote just before it was stopped:
// every file still holds exactly what its backup holds, a file the connect was to create does not exist,
// and some file still lacks what the connect meant to write. Nothing was changed, so nothing needs undoing.
// Any file that cannot be read makes the answer no.
bool is_interrupted_connect(const Record& record, const FileOps& ops = system_file_ops());

}  // namespace calvedo

#pragma once

#include <optional>
#include <string_view>

#include "core/engine/record.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;

// A record that a connect wrote just before it was stopped (killed between the record and the tool's files):
// every file still holds exactly what its backup holds, a file the connect was to create does not exist,
// and some file still lacks what the connect meant to write. Nothing was changed, so nothing needs undoing.
// Any file that cannot be read makes the answer no.
bool is_interrupted_connect(const Record& record, const FileOps& ops = system_file_ops());

// When the tool's record is such a record, deletes it with its backups (they equal the files) and logs it;
// `record` is then none. The tool reads as never connected, and the next connect backs its files up afresh.
void clear_if_interrupted(App& app, std::string_view tool, std::optional<Record>& record);

// clear_if_interrupted for every writable tool: at start-up, so that a tool the last run was connecting when
// it was stopped does not show as changed behind the program's back.
void clear_interrupted_connects(App& app);

}  // namespace calvedo

#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/engine/record.hpp"
#include "core/problem/problem.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;

// What a run may change. A key rewrite that has no model list to plan with changes only the values that carry
// the key, so that the tool's model choices stay as they are.
enum class ConnectScope { full, key_only };

// Points one writable tool at the service: plans the changes, edits each file in memory with its layout
// kept, verifies the result, backs up files changed for the first time, writes the change record, and only
// then replaces the files. `operation` ("connect", "update_models" or "rewrite_key") names the log lines.
// Writes its own log lines; reporting a failure is the caller's job.
std::expected<void, Problem> apply_connection(App& app, std::string_view operation, std::string_view tool,
                                              const std::string& model, const std::string& key,
                                              ConnectScope scope = ConnectScope::full);

// Whether a connect of the tool could be made over the files as `files` shows them, with `record` the record
// standing: every file reads, parses and takes its values, and every file to change may be written. Writes
// nothing.
std::expected<void, Problem> check_connection(App& app, std::string_view tool, const std::string& model,
                                              const std::string& key, ConnectScope scope,
                                              const std::optional<Record>& record, const FileOps& files);

}  // namespace calvedo

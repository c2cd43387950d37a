#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/problem/problem.hpp"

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

}  // namespace calvedo

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/problem/problem.hpp"
#include "core/rules/rules.hpp"
#include "core/tools/tool_table.hpp"

namespace calvedo {

struct App;

// The one problem shown for a tool.
enum class ToolFlag { mdm, blocked, parse, perm, race, io, record, drift, other };

std::string_view tool_flag_word(ToolFlag flag);

// One tool's state as the tool list shows it.
struct ToolStatus {
    std::string id;
    ToolKind kind = ToolKind::write;
    bool installed = false;
    bool connected = false;
    bool outdated = false;
    std::optional<std::string> model;
    std::optional<ToolFlag> flag;
    std::optional<std::string> detail;  // display path for parse/perm/race/io, the host for other
    std::uint64_t line = 0;
    std::vector<std::string> files;  // display paths
};

Json tool_status_to_json(const ToolStatus& status);

// Whether the rules forbid this version ("1.1.0", exactly as written) to write the tool.
bool tool_blocked(const Rules& rules, std::string_view tool);

// The tool's state from its table entry, change record, files and the rules. Only reads; every problem
// becomes a flag.
ToolStatus inspect_tool(const App& app, std::string_view tool, const std::string& data_dir,
                        const Rules& rules);

// inspect_tool, plus whether a fresh plan would change the files; writes the "tool_detected" line.
ToolStatus detect_tool(const App& app, const Rules& rules, const std::optional<std::string>& key,
                       std::string_view tool);

// The host the tool's own configuration points at, when it lies outside the service's and the model
// vendors' domains.
std::optional<std::string> configured_foreign_host(const App& app, std::string_view tool);

// The text holds a character that could make it a path ("/", "\" or ".").
bool has_path_chars(std::string_view text);

// The file `name` in the folder of `file`.
std::string sibling_path(std::string_view file, std::string_view name);

}  // namespace calvedo

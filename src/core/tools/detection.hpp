#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tools/tool_table.hpp"
#include "platform/path_style.hpp"

namespace calvedo {

struct App;

// The files that name an executable `name` in `folder`: name.exe, name.cmd and name.ps1 on Windows, the bare
// name elsewhere.
std::vector<std::string> executable_candidates(std::string_view folder, std::string_view name,
                                               PathStyle style);

bool find_on_path(const App& app, std::string_view name);
bool app_installed(const App& app, const std::vector<std::string_view>& names);
bool editor_extension_installed(const App& app, std::string_view prefix);
std::optional<std::string> find_package_dir(const App& app, std::string_view prefix);

// Claude Desktop's data folder: the override, else the packaged app's folder when it has one, else the
// plain folder. Computed afresh at every call and never created.
std::string claude_desktop_dir(const App& app);

// The files a connect of the tool writes, whether or not they exist; empty for the other tools.
std::vector<ConfigFile> tool_config_files(const App& app, std::string_view tool);

// Every place where the tool's files may lie, the ones a connect writes now first: the files under the
// tool's folder overrides and under its default folders, under each folder the tool picks between (OpenCode's
// two file names, WorkBuddy's two folders, Claude Desktop's data folders).
std::vector<std::string> tool_file_places(const App& app, std::string_view tool);

bool tool_installed(const App& app, std::string_view tool);
bool managed_by_policy(const App& app, std::string_view tool);

}  // namespace calvedo

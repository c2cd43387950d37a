#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/app.hpp"

namespace calvedo::testing {

// The realistic tool files of tests/fixtures/tools, copied to where the tool keeps them in the app's home.
// `variant` is the part of the fixture's name between the stem and the extension ("realistic",
// "crlf-bom", ...). Claude Desktop gets its whole library: the main file, the index and the other entries.
void install_tool_fixture(const App& app, std::string_view tool, std::string_view variant);

// The bytes of one fixture file, named by its path below tests/fixtures/tools ("cc/settings.realistic.json").
std::string tool_fixture_text(const std::string& name);

// Every file the tool's connect writes, created with the given bytes (zero bytes: an empty file).
void install_tool_text(const App& app, std::string_view tool, const std::string& bytes);

// Every regular file below the folder, by its path relative to the folder, with its bytes. The diagnostic
// log is left out (every operation appends to it), and so is the install id that an error report creates
// in the background, and the operations' lock file.
using FileTree = std::map<std::string, std::string>;
FileTree file_tree(const std::filesystem::path& root);

// The relative paths whose presence or bytes differ between the two trees.
std::vector<std::string> changed_paths(const FileTree& a, const FileTree& b);

std::optional<std::string> read_if_exists(const std::filesystem::path& file);

}  // namespace calvedo::testing

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace calvedo::model_test {

// How the tool itself reads the file: what the program writes must stay readable by it.
enum class Reader { strict_json, jsonc, toml, dotenv };

struct ToolFile {
    std::string tool;
    std::string rel;  // below the home folder
    Reader reader;
};

// Every file the program may write for the seven tools, in plan order per tool; OpenCode under both of the
// names it reads.
const std::vector<ToolFile>& tool_files();
std::vector<ToolFile> files_of(std::string_view tool);
const ToolFile& file_by_rel(const std::string& rel);

// The file read the way its tool reads it (a leading byte-order mark allowed); none when the tool would
// refuse it. JSON with comments accepts comments and trailing commas; TOML is read by toml++; a dotenv file
// is one assignment, comment or blank line a line, read into an object of names and values.
std::optional<Json> read_as_tool(Reader reader, std::string_view bytes);

// What of a file belongs to the user: the value without everything the program may own in it (its keys, its
// entries in shared lists, ids the service offers), and without empty objects, which a connect may have
// created as containers. A program operation must leave this exactly as it was.
Json user_part(const ToolFile& file, const Json& value, const std::vector<std::string>& pool);

}  // namespace calvedo::model_test

#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace calvedo::testing {

// How the tool itself reads the file: what the program writes must stay readable by it.
enum class Reader { strict_json, jsonc, toml, dotenv };

// The file read the way its tool reads it (a leading byte-order mark allowed); none when the tool would
// refuse it. JSON with comments accepts comments and trailing commas; TOML is read by toml++; a dotenv file
// is one assignment, comment or blank line a line, read into an object of names and values.
std::optional<Json> read_as_tool(Reader reader, std::string_view bytes);

}  // namespace calvedo::testing

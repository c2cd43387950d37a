#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace calvedo {

// An env file as its lines, each without its line break; nothing else is kept, so every line the system
// does not change renders exactly as it was read.
struct EnvLines {
    std::vector<std::string> lines;
};

struct EnvAssignment {
    std::string name;
    std::string value;
};

// One KEY=VALUE line as this program reads it: an optional "export ", a name of ASCII letters, digits and
// "_", single quotes taken literally, double quotes with \" and \\ unescaped, a quoted value followed by a
// "#" comment read as the quoted value (as Gemini CLI's reader does), otherwise the text before " #".
// None for anything else (comments, blank lines, names with other characters).
std::optional<EnvAssignment> parse_env_line(std::string_view line);

// One assignment as it stands in the file. A quoted value that does not close on its own line runs on to
// the line where its quote closes, as dotenv reads it (a PEM block, say): one value over several lines,
// whose inner lines are never assignments of their own.
struct EnvEntry {
    std::size_t first = 0;  // its first line
    std::size_t count = 1;  // how many lines it takes
    std::string name;
    std::string value;
    std::size_t value_begin = 0;  // in the first line: where the value's text begins
    std::size_t tail_begin = 0;   // in the last line: where what follows the value (blanks, a comment) begins
    char quote = 0;               // the quote the value is written in, or none
};

std::vector<EnvEntry> env_entries(const std::vector<std::string>& lines);

// The first lines, in increasing order, of the assignments of `name`.
std::vector<std::size_t> env_key_lines(const std::vector<std::string>& lines, std::string_view name);

// The value as it is written on a new line: bare when it is safe to, else double-quoted and escaped.
std::string env_value_text(std::string_view value);

// The env variant of the document operations. The text is valid UTF-8 with LF line breaks.
EnvLines parse_env_text(std::string_view text);
std::optional<Json> env_get(const EnvLines& env, const KeyPath& path);
// Fails, with the last key's name, for a path that is not one name or a value that is not a string or
// holds a line break (which a line cannot hold: the rest would read as a line of its own).
std::expected<void, std::string> env_set(EnvLines& env, const KeyPath& path, const Json& value);
void env_remove(EnvLines& env, const KeyPath& path);
std::string env_render(const EnvLines& env);

}  // namespace calvedo

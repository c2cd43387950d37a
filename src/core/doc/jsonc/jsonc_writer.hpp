#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo::jsonc {

// A member name or a string as a double-quoted JSON string.
std::string quote(std::string_view text);

// Writes `value` for a place whose line begins with `indent`: a non-empty object or array puts each member
// or element on its own line one `unit` deeper and closes on a line of its own at `indent`.
void write_value(const Json& value, std::string_view unit, std::string_view indent, std::string& out);

// The levels `value` adds to the text, counted as the parse counts them (objects, arrays and members).
std::size_t value_depth(const Json& value);

}  // namespace calvedo::jsonc

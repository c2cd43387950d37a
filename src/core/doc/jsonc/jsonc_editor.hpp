#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/doc/jsonc/jsonc_index.hpp"
#include "core/doc/jsonc/jsonc_splice.hpp"
#include "core/json.hpp"

namespace calvedo::jsonc {

// The edits that compute one change to the text; each leaves every byte outside the change as it was.

// Whether the object's braces stand on one line.
bool on_one_line(const JsoncIndex& index, std::uint32_t object);

// Puts each member of a one-line object on a line of its own (and the closing brace too), one `unit` deeper
// than the line of the opening brace; only blanks change, comments and commas stay.
std::vector<TextEdit> layout_edits(const JsoncIndex& index, std::uint32_t object, std::string_view unit);

// Appends `name` with `value` after the object's last member (the object must span several lines); a
// trailing comma the object already has stays, and the new member gets one too.
std::vector<TextEdit> append_edits(const JsoncIndex& index, std::uint32_t object, std::string_view name,
                                   const Json& value, std::string_view unit);

// Replaces the member's value text and nothing else.
std::vector<TextEdit> replace_edits(const JsoncIndex& index, std::uint32_t member, const Json& value,
                                    std::string_view unit);

// Removes the member with its separating comma, and its whole line when it stood alone on it; comments on
// the lines above it stay.
std::vector<TextEdit> remove_edits(const JsoncIndex& index, std::uint32_t object, std::uint32_t member);

}  // namespace calvedo::jsonc

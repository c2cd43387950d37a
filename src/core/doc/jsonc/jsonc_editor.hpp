#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/doc/jsonc/jsonc_index.hpp"

namespace calvedo::jsonc {

// The changes behind set and remove; each leaves every byte outside the change as it was.

// Whether the object's braces stand on one line.
bool on_one_line(const JsoncIndex& index, std::uint32_t object);

// Puts each member of a one-line object on a line of its own (and the closing brace too), one `unit` deeper
// than the line of the opening brace; only blanks change, comments and commas stay.
Change layout_change(const JsoncIndex& index, std::uint32_t object, std::string_view unit);

// Appends `name` with `value` after the last member of an object that spans several lines and sits inside
// `depth` levels (the root object: 1); a trailing comma the object already has stays, and the new member
// gets one too.
Change append_change(const JsoncIndex& index, std::uint32_t object, std::string_view name, const Json& value,
                     std::string_view unit, std::size_t depth);

// Replaces the text of the member's value and nothing else; the member sits `depth` levels deep.
Change replace_change(const JsoncIndex& index, std::uint32_t member, const Json& value, std::string_view unit,
                      std::size_t depth);

// Removes the member at `place` in the object's `members` with its separating comma, and its whole line when
// it stood alone on it; comments on the lines above it stay. The change names the object, to be read again.
Change remove_change(const JsoncIndex& index, std::uint32_t object, const std::vector<std::uint32_t>& members,
                     std::size_t place, std::size_t depth);

// Removes only the member's own text and one comma beside it: what is left always reads, whatever comments
// and line breaks stand around it.
Change bare_remove_change(const JsoncIndex& index, std::uint32_t object,
                          const std::vector<std::uint32_t>& members, std::size_t place, std::size_t depth);

}  // namespace calvedo::jsonc

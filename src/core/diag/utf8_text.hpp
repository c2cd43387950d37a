#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calvedo {

// The text with each ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart, as
// Unicode recommends), so that it can be searched without further checks.
std::string to_valid_utf8(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a character.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

// Decodes the character at `pos` of valid UTF-8 and advances `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace calvedo

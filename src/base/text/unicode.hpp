#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// The offset of the first byte that does not begin a well-formed UTF-8 sequence (overlong forms, surrogates
// and code points above U+10FFFF are ill-formed); none when the whole text is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);
inline bool valid_utf8(std::string_view text) {
    return !first_invalid_utf8(text).has_value();
}

// Decodes the code point at `pos` and advances past it. An ill-formed byte yields U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// The text with each ill-formed byte replaced by U+FFFD, ready for code that requires valid UTF-8.
std::string to_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not split a UTF-8 sequence.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace calvedo

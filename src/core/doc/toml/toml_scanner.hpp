#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/doc/toml/toml_document.hpp"

namespace calvedo::toml {

inline constexpr std::size_t kScanFailed = static_cast<std::size_t>(-1);

enum class StringForm : std::uint8_t { Basic, Literal, MultiLineBasic, MultiLineLiteral };

// One simple key as written: its bytes (quotes included) and its content (quotes excluded).
struct KeyPartScan {
    std::size_t raw_begin = 0;
    std::size_t raw_end = 0;
    std::size_t content_begin = 0;
    std::size_t content_end = 0;
    bool has_escapes = false;
};

// The lexical layer: every function takes a position, checks the token there against the TOML 1.1.0
// grammar and returns the position after it, or kScanFailed with failure() telling where and why.
class TomlScanner {
  public:
    struct Failure {
        std::size_t offset = 0;
        const char* message = "";
    };

    explicit TomlScanner(std::string_view text) : text_(text) {}

    const Failure& failure() const { return failure_; }

    std::size_t skip_blanks(std::size_t pos) const {
        while (pos < text_.size() && (text_[pos] == ' ' || text_[pos] == '\t'))
            ++pos;
        return pos;
    }
    // pos is at '#'; the result is the line break (not consumed) or the end of the text.
    std::size_t skip_comment(std::size_t pos);
    // The rest of a line after a header or a key/value: blanks, an optional comment and a line break
    // (or the end of the text). The result is the start of the next line.
    std::size_t finish_line(std::size_t pos);
    // Blanks, comments and line breaks, as arrays and inline tables allow between their parts.
    std::size_t skip_space(std::size_t pos);

    std::size_t scan_key_part(std::size_t pos, KeyPartScan& out);
    // pos is at a quote; has_escapes tells whether a basic string holds a backslash.
    std::size_t scan_string(std::size_t pos, StringForm& form, bool& has_escapes);
    // Booleans, integers, floats and the four date-time kinds.
    std::size_t scan_scalar(std::size_t pos, ValueKind& kind);

    std::size_t fail(std::size_t offset, const char* message) {
        failure_ = Failure{offset, message};
        return kScanFailed;
    }

  private:
    std::size_t scan_basic(std::size_t pos, bool& has_escapes);
    std::size_t scan_literal(std::size_t pos);
    std::size_t scan_multi_line(std::size_t pos, char quote, bool& has_escapes);
    std::size_t scan_escape(std::size_t pos);
    std::size_t scan_number(std::size_t pos, ValueKind& kind);
    std::size_t scan_date_time(std::size_t pos, ValueKind& kind);
    std::size_t scan_time(std::size_t pos);
    std::size_t scan_digits(std::size_t pos, int base);
    std::size_t value_end(std::size_t pos);
    std::size_t utf8_length(std::size_t pos) const;
    // Past one character inside a string that is neither plain nor special to the string: a UTF-8 sequence
    // is taken whole, a control character is refused.
    std::size_t scan_string_other(std::size_t pos);

    std::string_view text_;
    Failure failure_;
};

// The length of the well-formed UTF-8 sequence at the start of bytes (whose first byte is not ASCII),
// or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view bytes);

inline bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace calvedo::toml

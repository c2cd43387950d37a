#include "core/doc/toml/toml_scanner.hpp"

#include <array>
#include <cstdint>

namespace calvedo::toml {
namespace {

// Bytes that a string or comment body may hold without a closer look: printable ASCII and tab.
// Quotes and backslashes are plain here because each scanner tests for its own delimiters first.
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c)
        t[c] = true;
    t['\t'] = true;
    return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_digit_of(char c, int base) {
    switch (base) {
        case 2:
            return c == '0' || c == '1';
        case 8:
            return c >= '0' && c <= '7';
        case 16:
            return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        default:
            return is_digit(c);
    }
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int two_digits(std::string_view t, std::size_t pos) {
    if (pos + 2 > t.size() || !is_digit(t[pos]) || !is_digit(t[pos + 1])) return -1;
    return (t[pos] - '0') * 10 + (t[pos + 1] - '0');
}

bool is_leap_year(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = b(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    if (b(1) < low || b(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return length;
}

std::size_t TomlScanner::utf8_length(std::size_t pos) const {
    return utf8_sequence_length(text_.substr(pos));
}

std::size_t TomlScanner::skip_comment(std::size_t pos) {
    const std::size_t n = text_.size();
    ++pos;
    while (pos < n) {
        const auto c = static_cast<unsigned char>(text_[pos]);
        if (kPlain[c]) {
            ++pos;
        } else if (c == '\n') {
            return pos;
        } else if (c == '\r') {
            if (pos + 1 < n && text_[pos + 1] == '\n') return pos;
            return fail(pos, "a carriage return must be followed by a line feed");
        } else if (c >= 0x80) {
            const std::size_t len = utf8_length(pos);
            if (len == 0) return fail(pos, "invalid UTF-8 in a comment");
            pos += len;
        } else {
            return fail(pos, "control character in a comment");
        }
    }
    return pos;
}

std::size_t TomlScanner::finish_line(std::size_t pos) {
    const std::size_t n = text_.size();
    pos = skip_blanks(pos);
    if (pos < n && text_[pos] == '#') {
        pos = skip_comment(pos);
        if (pos == kScanFailed) return pos;
    }
    if (pos == n) return pos;
    if (text_[pos] == '\n') return pos + 1;
    if (text_[pos] == '\r' && pos + 1 < n && text_[pos + 1] == '\n') return pos + 2;
    if (text_[pos] == '\r') return fail(pos, "a carriage return must be followed by a line feed");
    return fail(pos, "expected the end of the line");
}

std::size_t TomlScanner::skip_space(std::size_t pos) {
    const std::size_t n = text_.size();
    while (pos < n) {
        const char c = text_[pos];
        if (c == ' ' || c == '\t' || c == '\n') {
            ++pos;
        } else if (c == '\r') {
            if (pos + 1 < n && text_[pos + 1] == '\n') {
                pos += 2;
            } else {
                return fail(pos, "a carriage return must be followed by a line feed");
            }
        } else if (c == '#') {
            pos = skip_comment(pos);
            if (pos == kScanFailed) return pos;
        } else {
            break;
        }
    }
    return pos;
}

std::size_t TomlScanner::scan_key_part(std::size_t pos, KeyPartScan& out) {
    const std::size_t n = text_.size();
    if (pos >= n) return fail(pos, "expected a key");
    const char c = text_[pos];
    out.raw_begin = pos;
    out.has_escapes = false;
    if (is_bare_key_char(c)) {
        std::size_t p = pos + 1;
        while (p < n && is_bare_key_char(text_[p]))
            ++p;
        out.raw_end = p;
        out.content_begin = pos;
        out.content_end = p;
        return p;
    }
    std::size_t end = kScanFailed;
    if (c == '"') {
        end = scan_basic(pos, out.has_escapes);
    } else if (c == '\'') {
        end = scan_literal(pos);
    } else {
        return fail(pos, "expected a key");
    }
    if (end == kScanFailed) return end;
    out.raw_end = end;
    out.content_begin = pos + 1;
    out.content_end = end - 1;
    return end;
}

std::size_t TomlScanner::scan_string(std::size_t pos, StringForm& form, bool& has_escapes) {
    const char quote = text_[pos];
    has_escapes = false;
    const bool multi = pos + 2 < text_.size() && text_[pos + 1] == quote && text_[pos + 2] == quote;
    if (multi) {
        form = quote == '"' ? StringForm::MultiLineBasic : StringForm::MultiLineLiteral;
        return scan_multi_line(pos, quote, has_escapes);
    }
    if (quote == '"') {
        form = StringForm::Basic;
        return scan_basic(pos, has_escapes);
    }
    form = StringForm::Literal;
    return scan_literal(pos);
}

std::size_t TomlScanner::scan_escape(std::size_t pos) {
    const std::size_t n = text_.size();
    if (pos + 1 >= n) return fail(pos, "unfinished escape sequence");
    int digits = 0;
    switch (text_[pos + 1]) {
        case 'b':
        case 't':
        case 'n':
        case 'f':
        case 'r':
        case 'e':
        case '"':
        case '\\':
            return pos + 2;
        case 'x':
            digits = 2;
            break;
        case 'u':
            digits = 4;
            break;
        case 'U':
            digits = 8;
            break;
        default:
            return fail(pos, "invalid escape sequence");
    }
    std::uint32_t code = 0;
    for (int i = 0; i < digits; ++i) {
        const std::size_t p = pos + 2 + static_cast<std::size_t>(i);
        const int v = p < n ? hex_value(text_[p]) : -1;
        if (v < 0) return fail(pos, "invalid escape sequence");
        code = code * 16 + static_cast<std::uint32_t>(v);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return fail(pos, "escape of a code point that is not a Unicode scalar value");
    }
    return pos + 2 + static_cast<std::size_t>(digits);
}

std::size_t TomlScanner::scan_string_other(std::size_t pos) {
    if (static_cast<unsigned char>(text_[pos]) < 0x80) return fail(pos, "control character in a string");
    const std::size_t len = utf8_length(pos);
    if (len == 0) return fail(pos, "invalid UTF-8 in a string");
    return pos + len;
}

std::size_t TomlScanner::scan_basic(std::size_t pos, bool& has_escapes) {
    const std::size_t n = text_.size();
    std::size_t p = pos + 1;
    while (true) {
        while (p < n && kPlain[static_cast<unsigned char>(text_[p])] && text_[p] != '"' && text_[p] != '\\')
            ++p;
        if (p >= n) return fail(pos, "unterminated string");
        const auto c = static_cast<unsigned char>(text_[p]);
        if (c == '"') return p + 1;
        if (c == '\\') {
            has_escapes = true;
            p = scan_escape(p);
            if (p == kScanFailed) return p;
        } else if (c == '\n' || c == '\r') {
            return fail(pos, "unterminated string");
        } else {
            p = scan_string_other(p);
            if (p == kScanFailed) return p;
        }
    }
}

std::size_t TomlScanner::scan_literal(std::size_t pos) {
    const std::size_t n = text_.size();
    std::size_t p = pos + 1;
    while (true) {
        while (p < n && kPlain[static_cast<unsigned char>(text_[p])] && text_[p] != '\'')
            ++p;
        if (p >= n) return fail(pos, "unterminated string");
        const auto c = static_cast<unsigned char>(text_[p]);
        if (c == '\'') return p + 1;
        if (c == '\n' || c == '\r') return fail(pos, "unterminated string");
        p = scan_string_other(p);
        if (p == kScanFailed) return p;
    }
}

std::size_t TomlScanner::scan_multi_line(std::size_t pos, char quote, bool& has_escapes) {
    const std::size_t n = text_.size();
    const bool basic = quote == '"';
    std::size_t p = pos + 3;
    while (true) {
        while (p < n && kPlain[static_cast<unsigned char>(text_[p])] && text_[p] != quote && text_[p] != '\\')
            ++p;
        if (p >= n) return fail(pos, "unterminated multi-line string");
        const auto c = static_cast<unsigned char>(text_[p]);
        if (c == static_cast<unsigned char>(quote)) {
            std::size_t run = 0;
            while (p + run < n && text_[p + run] == quote)
                ++run;
            // Up to two quotes may stand right before the closing three.
            if (run >= 3) {
                if (run > 5) return fail(p + 5, "too many quotes at the end of a multi-line string");
                return p + run;
            }
            p += run;
        } else if (c == '\\') {
            if (!basic) {
                ++p;
                continue;
            }
            has_escapes = true;
            std::size_t q = skip_blanks(p + 1);
            if (q < n && (text_[q] == '\n' || (text_[q] == '\r' && q + 1 < n && text_[q + 1] == '\n'))) {
                // A line-ending backslash: everything up to the next non-blank character is trimmed.
                while (q < n && (text_[q] == ' ' || text_[q] == '\t' || text_[q] == '\n' ||
                                 (text_[q] == '\r' && q + 1 < n && text_[q + 1] == '\n'))) {
                    q += text_[q] == '\r' ? 2 : 1;
                }
                p = q;
            } else {
                p = scan_escape(p);
                if (p == kScanFailed) return p;
            }
        } else if (c == '\n') {
            ++p;
        } else if (c == '\r') {
            if (p + 1 < n && text_[p + 1] == '\n') {
                p += 2;
            } else {
                return fail(p, "a carriage return must be followed by a line feed");
            }
        } else {
            p = scan_string_other(p);
            if (p == kScanFailed) return p;
        }
    }
}

std::size_t TomlScanner::value_end(std::size_t pos) {
    if (pos >= text_.size()) return pos;
    switch (text_[pos]) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '#':
        case ',':
        case ']':
        case '}':
            return pos;
        default:
            return fail(pos, "unexpected character after a value");
    }
}

std::size_t TomlScanner::scan_scalar(std::size_t pos, ValueKind& kind) {
    const std::size_t n = text_.size();
    const std::string_view rest = text_.substr(pos);
    if (rest.starts_with("true")) {
        kind = ValueKind::Boolean;
        return value_end(pos + 4);
    }
    if (rest.starts_with("false")) {
        kind = ValueKind::Boolean;
        return value_end(pos + 5);
    }
    if (pos < n && is_digit(text_[pos])) {
        if (pos + 4 < n && is_digit(text_[pos + 1]) && is_digit(text_[pos + 2]) && is_digit(text_[pos + 3]) &&
            text_[pos + 4] == '-') {
            return scan_date_time(pos, kind);
        }
        if (pos + 2 < n && is_digit(text_[pos + 1]) && text_[pos + 2] == ':') {
            kind = ValueKind::LocalTime;
            const std::size_t p = scan_time(pos);
            return p == kScanFailed ? p : value_end(p);
        }
    }
    return scan_number(pos, kind);
}

// Digits of the base with single underscores between digits; at least one digit.
std::size_t TomlScanner::scan_digits(std::size_t pos, int base) {
    const std::size_t n = text_.size();
    if (pos >= n || !is_digit_of(text_[pos], base)) return fail(pos, "expected a digit");
    std::size_t p = pos + 1;
    while (p < n) {
        if (is_digit_of(text_[p], base)) {
            ++p;
        } else if (text_[p] == '_') {
            if (p + 1 >= n || !is_digit_of(text_[p + 1], base)) {
                return fail(p, "an underscore must stand between two digits");
            }
            p += 2;
        } else {
            break;
        }
    }
    return p;
}

std::size_t TomlScanner::scan_number(std::size_t pos, ValueKind& kind) {
    const std::size_t n = text_.size();
    std::size_t p = pos;
    const bool sign = p < n && (text_[p] == '+' || text_[p] == '-');
    if (sign) ++p;
    const std::string_view rest = text_.substr(p);
    if (rest.starts_with("inf") || rest.starts_with("nan")) {
        kind = ValueKind::Float;
        return value_end(p + 3);
    }
    if (p + 1 < n && text_[p] == '0' && (text_[p + 1] == 'x' || text_[p + 1] == 'o' || text_[p + 1] == 'b')) {
        if (sign) return fail(pos, "a hexadecimal, octal or binary integer cannot have a sign");
        const int base = text_[p + 1] == 'x' ? 16 : text_[p + 1] == 'o' ? 8 : 2;
        const std::size_t end = scan_digits(p + 2, base);
        if (end == kScanFailed) return end;
        std::uint64_t value = 0;
        for (std::size_t i = p + 2; i < end; ++i) {
            if (text_[i] == '_') continue;
            const auto digit = static_cast<std::uint64_t>(hex_value(text_[i]));
            if (value > (static_cast<std::uint64_t>(INT64_MAX) - digit) / static_cast<std::uint64_t>(base)) {
                return fail(pos, "integer out of range");
            }
            value = value * static_cast<std::uint64_t>(base) + digit;
        }
        kind = ValueKind::Integer;
        return value_end(end);
    }
    if (p >= n || !is_digit(text_[p])) return fail(pos, "invalid value");
    const std::size_t int_begin = p;
    if (text_[p] == '0') {
        ++p;
        if (p < n && (is_digit(text_[p]) || text_[p] == '_'))
            return fail(int_begin, "leading zeros are not allowed");
    } else {
        p = scan_digits(p, 10);
        if (p == kScanFailed) return p;
    }
    const std::size_t int_end = p;
    bool is_float = false;
    if (p < n && text_[p] == '.') {
        p = scan_digits(p + 1, 10);
        if (p == kScanFailed) return p;
        is_float = true;
    }
    if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
        ++p;
        if (p < n && (text_[p] == '+' || text_[p] == '-')) ++p;
        p = scan_digits(p, 10);
        if (p == kScanFailed) return p;
        is_float = true;
    }
    if (!is_float) {
        // The magnitude may reach 2^63 only for a negative number.
        const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (text_[pos] == '-' ? 1 : 0);
        std::uint64_t value = 0;
        for (std::size_t i = int_begin; i < int_end; ++i) {
            if (text_[i] == '_') continue;
            const auto digit = static_cast<std::uint64_t>(text_[i] - '0');
            if (value > (limit - digit) / 10) return fail(pos, "integer out of range");
            value = value * 10 + digit;
        }
    }
    kind = is_float ? ValueKind::Float : ValueKind::Integer;
    return value_end(p);
}

std::size_t TomlScanner::scan_time(std::size_t pos) {
    const std::size_t n = text_.size();
    const int hour = two_digits(text_, pos);
    if (hour < 0 || pos + 2 >= n || text_[pos + 2] != ':') return fail(pos, "invalid time");
    const int minute = two_digits(text_, pos + 3);
    if (minute < 0) return fail(pos, "invalid time");
    if (hour > 23 || minute > 59) return fail(pos, "time out of range");
    std::size_t p = pos + 5;
    // Seconds may be left out since TOML 1.1; a fraction needs them.
    if (p < n && text_[p] == ':') {
        const int second = two_digits(text_, p + 1);
        if (second < 0) return fail(pos, "invalid time");
        if (second > 60) return fail(pos, "time out of range");
        p += 3;
        if (p < n && text_[p] == '.') {
            if (p + 1 >= n || !is_digit(text_[p + 1]))
                return fail(p, "expected a digit after the decimal point");
            p += 2;
            while (p < n && is_digit(text_[p]))
                ++p;
        }
    }
    return p;
}

std::size_t TomlScanner::scan_date_time(std::size_t pos, ValueKind& kind) {
    const std::size_t n = text_.size();
    const int year = two_digits(text_, pos) * 100 + two_digits(text_, pos + 2);
    const int month = two_digits(text_, pos + 5);
    const int day = pos + 7 < n && text_[pos + 7] == '-' ? two_digits(text_, pos + 8) : -1;
    if (text_[pos + 4] != '-' || month < 0 || day < 0) return fail(pos, "invalid date");
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
        return fail(pos, "date out of range");
    }
    std::size_t p = pos + 10;
    bool has_time = false;
    if (p < n && (text_[p] == 'T' || text_[p] == 't')) {
        has_time = true;
    } else if (p + 3 < n && text_[p] == ' ' && is_digit(text_[p + 1]) && is_digit(text_[p + 2]) &&
               text_[p + 3] == ':') {
        has_time = true;
    }
    if (!has_time) {
        kind = ValueKind::LocalDate;
        return value_end(p);
    }
    p = scan_time(p + 1);
    if (p == kScanFailed) return p;
    kind = ValueKind::LocalDateTime;
    if (p < n && (text_[p] == 'Z' || text_[p] == 'z')) {
        kind = ValueKind::OffsetDateTime;
        ++p;
    } else if (p < n && (text_[p] == '+' || text_[p] == '-')) {
        const int hours = two_digits(text_, p + 1);
        const int minutes = p + 3 < n && text_[p + 3] == ':' ? two_digits(text_, p + 4) : -1;
        if (hours < 0 || minutes < 0) return fail(p, "invalid time offset");
        if (hours > 23 || minutes > 59) return fail(p, "time offset out of range");
        kind = ValueKind::OffsetDateTime;
        p += 6;
    }
    return value_end(p);
}

}  // namespace calvedo::toml

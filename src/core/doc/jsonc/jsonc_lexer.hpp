#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace calvedo::jsonc {

// Where a token goes wrong; the offset is where the offending token (or escape) begins.
struct LexError {
    std::size_t offset = 0;
    const char* message = "";
};

// The scanners return the offset one past what they read, or this with the error filled in.
inline constexpr std::size_t kLexFailed = static_cast<std::size_t>(-1);

// Only the four JSON blanks: form feeds, vertical tabs and Unicode spaces are refused as peers refuse them.
inline bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// White space and comments from `pos` on.
inline std::size_t skip_trivia(std::string_view text, std::size_t pos, LexError& error) {
    const std::size_t size = text.size();
    for (;;) {
        while (pos < size && is_blank(text[pos]))
            ++pos;
        if (pos >= size || text[pos] != '/') return pos;
        if (pos + 1 < size && text[pos + 1] == '/') {
            const std::size_t lf = text.find('\n', pos + 2);
            if (lf == std::string_view::npos) return size;
            pos = lf;
        } else if (pos + 1 < size && text[pos + 1] == '*') {
            const std::size_t close = text.find("*/", pos + 2);
            if (close == std::string_view::npos) {
                error = {pos, "unterminated block comment"};
                return kLexFailed;
            }
            pos = close + 2;
        } else {
            error = {pos, "unexpected character"};
            return kLexFailed;
        }
    }
}

inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A double-quoted string starting at `pos` (the quote); `escaped` tells whether it holds a backslash.
inline std::size_t scan_string(std::string_view text, std::size_t pos, bool& escaped, LexError& error) {
    // 1: ends the fast run (quote, backslash or a control character).
    static constexpr auto kStop = [] {
        struct Table {
            std::uint8_t stop[256] = {};
        } table;
        for (int c = 0; c < 0x20; ++c)
            table.stop[c] = 1;
        table.stop[static_cast<unsigned char>('"')] = 1;
        table.stop[static_cast<unsigned char>('\\')] = 1;
        return table;
    }();
    const std::size_t open = pos;
    const std::size_t size = text.size();
    const char* data = text.data();
    escaped = false;
    ++pos;
    for (;;) {
        while (pos < size && !kStop.stop[static_cast<unsigned char>(data[pos])])
            ++pos;
        if (pos >= size) {
            error = {open, "unterminated string"};
            return kLexFailed;
        }
        const char c = data[pos];
        if (c == '"') return pos + 1;
        if (c != '\\') {
            error = {pos, "control character in a string"};
            return kLexFailed;
        }
        escaped = true;
        if (pos + 1 >= size) {
            error = {open, "unterminated string"};
            return kLexFailed;
        }
        switch (data[pos + 1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                pos += 2;
                break;
            case 'u':
                if (pos + 6 > size || !is_hex_digit(data[pos + 2]) || !is_hex_digit(data[pos + 3]) ||
                    !is_hex_digit(data[pos + 4]) || !is_hex_digit(data[pos + 5])) {
                    error = {pos, "invalid unicode escape"};
                    return kLexFailed;
                }
                pos += 6;
                break;
            default:
                error = {pos, "invalid escape"};
                return kLexFailed;
        }
    }
}

// Characters that cannot end a number or a bare word: a token is read as far as they go and then judged
// whole, so that 0x10, 1.e5 or truex fail at their first byte rather than splitting into two tokens.
inline bool is_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '_' || c == '$';
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A plain JSON number starting at `pos` (a minus sign or a digit).
inline std::size_t scan_number(std::string_view text, std::size_t pos, LexError& error) {
    const std::size_t begin = pos;
    const std::size_t size = text.size();
    std::size_t end = pos;
    while (end < size && is_word_char(text[end]))
        ++end;
    const auto fail = [&] {
        error = {begin, "invalid number"};
        return kLexFailed;
    };
    if (text[pos] == '-') ++pos;
    if (pos >= end || !is_digit(text[pos])) return fail();
    if (text[pos] == '0') {
        ++pos;
    } else {
        while (pos < end && is_digit(text[pos]))
            ++pos;
    }
    if (pos < end && text[pos] == '.') {
        ++pos;
        if (pos >= end || !is_digit(text[pos])) return fail();
        while (pos < end && is_digit(text[pos]))
            ++pos;
    }
    if (pos < end && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < end && (text[pos] == '+' || text[pos] == '-')) ++pos;
        if (pos >= end || !is_digit(text[pos])) return fail();
        while (pos < end && is_digit(text[pos]))
            ++pos;
    }
    if (pos != end) return fail();
    return end;
}

enum class Word : std::uint8_t { True, False, Null };

// One of the three bare words starting at `pos`.
inline std::size_t scan_word(std::string_view text, std::size_t pos, Word& word, LexError& error) {
    std::size_t end = pos;
    while (end < text.size() && is_word_char(text[end]))
        ++end;
    const std::string_view token = text.substr(pos, end - pos);
    if (token == "true") {
        word = Word::True;
    } else if (token == "false") {
        word = Word::False;
    } else if (token == "null") {
        word = Word::Null;
    } else {
        error = {pos, "unexpected word"};
        return kLexFailed;
    }
    return end;
}

// The pieces of text between two structural tokens: blanks, comments and commas.
enum class TriviaKind : std::uint8_t { Blank, LineComment, BlockComment, Comma };

struct Trivia {
    TriviaKind kind;
    std::size_t begin;
    std::size_t end;
};

// Splits [begin, end), which the parser has already accepted as blanks, comments and commas only.
std::vector<Trivia> split_trivia(std::string_view text, std::size_t begin, std::size_t end);

}  // namespace calvedo::jsonc

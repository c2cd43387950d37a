/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both readers of UTF-16 loop
 * over the same decoder, which joins surrogate pairs and reports a lone one as no value; they
 * differ only in whether that becomes U+FFFD or ends the conversion.
 */
#include "base/text/utf16.hpp"

#include "base/text/unicode.hpp"

namespace calvedo {

namespace {

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes the code point at `pos` and advances past it; a lone surrogate gives none and advances by one.
std::optional<char32_t> next_utf16(std::u16string_view text, std::size_t& pos) {
    const char16_t c = text[pos++];
    if (is_high_surrogate(c)) {
        if (pos < text.size() && is_low_surrogate(text[pos])) {
            const char16_t low = text[pos++];
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                   (static_cast<char32_t>(low) - 0xDC00);
        }
        // Only the high half has been consumed, so the unit after it is decoded on its own by the
        // next call.
        return std::nullopt;
    }
    if (is_low_surrogate(c)) return std::nullopt;
    return c;
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // The reverse split: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D
            // and lower bits 0x200 give DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    // Only a starting size: one unit can need three bytes.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        append_utf8(out, next_utf16(text, pos).value_or(0xFFFD));
    return out;
}

std::optional<std::string> strict_utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = next_utf16(text, pos);
        // What was converted so far is dropped, so the caller never gets a partial text.
        if (!c) return std::nullopt;
        append_utf8(out, *c);
    }
    return out;
}

}  // namespace calvedo

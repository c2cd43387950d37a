#include "core/keys/key_rules.hpp"

#include <algorithm>
#include <initializer_list>

namespace calvedo {

namespace {

constexpr std::size_t kMinKeyBytes = 12;
constexpr std::size_t kMaxKeyBytes = 256;
constexpr std::size_t kMaskMinBytes = 16;
constexpr std::string_view kEllipsis = "\u2026";

struct Decoded {
    char32_t code_point;  // meaningful only when valid
    std::size_t length;   // bytes consumed; 1 for an invalid byte
    bool valid;
};

// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF are invalid. An invalid sequence
// is consumed one byte at a time, so each of its bytes is judged (and kept) on its own.
Decoded decode_utf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (at + length > text.size()) return {0, 1, false};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return {0, 1, false};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 1, false};
    return {value, length, true};
}

bool is_white_space(char32_t c) {
    // The Unicode White_Space property, complete.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Characters that a copy from a web page, a chat or a shell line tends to wrap around a key.
bool dropped_from_key(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    if (is_white_space(c)) return true;
    switch (c) {
        case U'"':
        case U'\'':
        case U',':
        case U'`':
        case 0x200B:
        case 0x201C:
        case 0x201D:
        case 0xFEFF:
            return true;
        default:
            return false;
    }
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view lower_word) {
    if (text.size() < lower_word.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i)
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    return true;
}

bool contains_any(std::string_view body, std::initializer_list<std::string_view> markers) {
    return std::ranges::any_of(markers,
                               [&](std::string_view m) { return body.find(m) != std::string_view::npos; });
}

}  // namespace

std::string normalize_key(std::string_view pasted, std::string_view prefix) {
    std::string kept;
    kept.reserve(pasted.size());
    for (std::size_t at = 0; at < pasted.size();) {
        const Decoded d = decode_utf8(pasted, at);
        // Bytes that are not UTF-8 stay in the key, so the shape rule refuses it rather than a
        // silently different key being stored.
        if (!d.valid || !dropped_from_key(d.code_point)) kept.append(pasted.substr(at, d.length));
        at += d.length;
    }

    std::string_view rest = kept;
    if (starts_with_ascii_ci(rest, "bearer")) {
        rest.remove_prefix(6);
        while (!rest.empty() && rest.front() == ':')
            rest.remove_prefix(1);
    }
    if (rest.empty()) return {};
    if (rest.starts_with(prefix)) return std::string(rest);
    std::string result(prefix);
    result.append(rest);
    return result;
}

bool key_shape_ok(std::string_view key) {
    if (key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes) return false;
    return std::ranges::all_of(key, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

std::string mask_key(std::string_view key, std::string_view prefix) {
    const bool ascii = std::ranges::all_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string mask;
    if (ascii && key.size() >= kMaskMinBytes) {
        mask.append(key.substr(0, 6));
        mask.append(kEllipsis);
        mask.append(key.substr(key.size() - 4));
    } else {
        mask.append(prefix);
        mask.append(kEllipsis);
    }
    return mask;
}

FailKind classify_failure(std::uint16_t status, std::string_view body) {
    std::string lower(body);
    std::ranges::transform(lower, lower.begin(), ascii_lower);

    if (contains_any(lower, {"insufficient_user_quota", "insufficient_quota", "insufficient_balance"}))
        return FailKind::balance;
    switch (status) {
        case 401:
            if (contains_any(lower, {"status is unavailable"})) return FailKind::off;
            if (contains_any(lower, {"has expired"})) return FailKind::expired;
            if (contains_any(lower, {"quota is exhausted", "budget is exhausted"})) return FailKind::quota;
            if (contains_any(lower, {"database query error"})) return FailKind::busy;
            return FailKind::bad;
        case 402:
            return FailKind::balance;
        case 403:
            return FailKind::denied;
        case 404:
            return FailKind::model;
        default:
            if (contains_any(lower, {"model_not_found", "no available channel"})) return FailKind::model;
            if (status == 400 || status == 422) return FailKind::model;
            return FailKind::busy;
    }
}

}  // namespace calvedo

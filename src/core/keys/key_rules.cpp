#include "core/keys/key_rules.hpp"

#include <algorithm>
#include <initializer_list>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"

namespace calvedo {

namespace {

constexpr std::size_t kMinKeyBytes = 12;
constexpr std::size_t kMaxKeyBytes = 256;
constexpr std::size_t kMaskMinBytes = 16;
constexpr std::string_view kEllipsis = "\u2026";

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
        std::size_t next = at;
        const char32_t c = next_code_point(pasted, next);
        // A byte that is not UTF-8 comes back as a one-byte U+FFFD (a real one takes three). It stays in the
        // key, so the shape rule refuses the key rather than a silently different key being stored.
        const bool ill_formed = c == 0xFFFD && next - at == 1;
        if (ill_formed || !dropped_from_key(c)) kept.append(pasted.substr(at, next - at));
        at = next;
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
    const std::string lower = ascii_lower(body);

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

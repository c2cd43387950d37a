/*
 * Compares dotted versions leniently: a part that cannot be read becomes 0 and no text is
 * rejected, so "v1.2" reads as 0, 2.
 */
#include "update/version_compare.hpp"

#include <algorithm>
#include <limits>

#include "core/product_constants.hpp"

namespace calvedo {

std::uint32_t parse_version_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> parse_version(std::string_view text) {
    std::vector<std::uint32_t> parts;
    for (;;) {
        const auto dot = text.find('.');
        // Without a dot, substr takes the rest. An empty text gives one part, 0, and "1." gives 1
        // and 0.
        parts.push_back(parse_version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool is_newer_version(std::string_view version) {
    const auto offered = parse_version(version);
    const auto running = parse_version(kAppVersion);
    return std::lexicographical_compare(running.begin(), running.end(), offered.begin(), offered.end());
}

}  // namespace calvedo

/*
 * Parses version texts into SemVer values and ranks them. parse_semver peels a text from the back,
 * first build metadata, then the pre-release, and what is left must be exactly three numbers; any
 * malformed piece makes the whole text nullopt. compare_semver relies on that strictness, since
 * its length-first number comparison is right only for digits without leading zeros. Nothing here
 * keeps state.
 */
#include <algorithm>

#include "core/rules/rules.hpp"

namespace calvedo {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, is_digit);
}

// Takes "0" and "10" but refuses "", "01" and "1a".
std::optional<std::string> parse_numeric_part(std::string_view text) {
    if (text.empty() || !all_digits(text)) return std::nullopt;
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    return std::string(text);
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> split_identifiers(std::string_view text) {
    std::vector<std::string> identifiers;
    while (true) {
        const auto dot = text.find('.');
        // Without a dot, substr takes all that remains. After a trailing dot, as in "rc.", the
        // next round sees an empty part and refuses the text.
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return std::nullopt;
        identifiers.emplace_back(part);
        if (dot == std::string_view::npos) return identifiers;
        text.remove_prefix(dot + 1);
    }
}

// Numeric identifiers carry no leading zeros, so the longer one is the larger; no overflow possible.
int compare_numeric(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length, text order is number order. "9" against "10" was already settled above by
    // length.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    // Build metadata goes first: it may hold hyphens, which would otherwise look like a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        // Metadata is checked for form and then dropped. Leading zeros are fine here, so
        // "1.0.0+001" parses while "1.0.0+" does not.
        if (!split_identifiers(text.substr(plus + 1))) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::optional<std::vector<std::string>> pre_release;
    if (const auto hyphen = text.find('-'); hyphen != std::string_view::npos) {
        // The first hyphen starts the pre-release and later ones belong to it: "1.0.0-a-b" yields
        // the single identifier "a-b".
        pre_release = split_identifiers(text.substr(hyphen + 1));
        if (!pre_release) return std::nullopt;
        for (const auto& id : *pre_release)
            if (id.size() > 1 && id.front() == '0' && all_digits(id)) return std::nullopt;
        text = text.substr(0, hyphen);
    }

    std::string core[3];
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        const auto value = parse_numeric_part(text.substr(0, dot));
        if (!value) return std::nullopt;
        core[i] = std::move(*value);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }

    SemVer version;
    version.major = std::move(core[0]);
    version.minor = std::move(core[1]);
    version.patch = std::move(core[2]);
    if (pre_release) version.pre_release = std::move(*pre_release);
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    const std::string* const core_a[] = {&a.major, &a.minor, &a.patch};
    const std::string* const core_b[] = {&b.major, &b.minor, &b.patch};
    for (int i = 0; i < 3; ++i)
        if (const int order = compare_numeric(*core_a[i], *core_b[i]); order != 0) return order;

    // A release ranks above its own pre-releases: 1.0.0 is above 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool x_numeric = all_digits(x);
        const bool y_numeric = all_digits(y);
        // Numbers compare by value and rank below words: 2 is below 11, and 11 is below "alpha".
        int order = 0;
        if (x_numeric && y_numeric)
            order = compare_numeric(x, y);
        else if (x_numeric != y_numeric)
            order = x_numeric ? -1 : 1;
        else
            order = x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        if (order != 0) return order;
    }
    // With all shared identifiers equal, the longer list wins: "alpha" is below "alpha.1".
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace calvedo

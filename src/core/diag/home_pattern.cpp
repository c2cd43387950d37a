#include "core/diag/home_pattern.hpp"

#include "base/text/unicode.hpp"

namespace calvedo {

namespace {

// The characters that carry meaning in a pattern (outside or inside a class). Blanks are left alone so
// that the "%20" alternative can be put in their place afterwards.
bool is_pattern_syntax(char c) {
    switch (c) {
        case '\\':
        case '.':
        case '+':
        case '*':
        case '?':
        case '(':
        case ')':
        case '|':
        case '[':
        case ']':
        case '{':
        case '}':
        case '^':
        case '$':
        case '#':
        case '&':
        case '-':
        case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string home_pattern_text(std::string_view home_text) {
    const std::string text = to_valid_utf8(home_text);
    std::string joined = "(?i)";
    for (char c : text) {
        if (c == '\\' || c == '/') {
            joined += R"([\\/]+)";
        } else {
            if (is_pattern_syntax(c)) joined += '\\';
            joined += c;
        }
    }
    std::string pattern;
    pattern.reserve(joined.size());
    for (char c : joined) {
        if (c == ' ') {
            pattern += "(?: |%20)";
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::expected<HomePattern, std::string> HomePattern::compile(std::string_view home_text) {
    auto pattern = CompiledPattern::compile(home_pattern_text(home_text));
    if (!pattern) return std::unexpected(pattern.error());
    return HomePattern(std::move(*pattern));
}

bool HomePattern::shorten(std::string& text, MatchScratch& scratch) const {
    return pattern_.replace(text, "~", true, scratch);
}

}  // namespace calvedo

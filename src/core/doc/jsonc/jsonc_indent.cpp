#include "core/doc/jsonc/jsonc_indent.hpp"

#include <array>

namespace calvedo::jsonc {

std::size_t line_start(std::string_view text, std::size_t pos) {
    const std::size_t lf = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

std::string_view line_indent(std::string_view text, std::size_t pos) {
    const std::size_t start = line_start(text, pos);
    std::size_t end = start;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t'))
        ++end;
    return text.substr(start, end - start);
}

bool first_on_line(std::string_view text, std::size_t pos) {
    for (std::size_t i = line_start(text, pos); i < pos; ++i) {
        if (text[i] != ' ' && text[i] != '\t') return false;
    }
    return true;
}

std::string detect_indent_unit(std::string_view text) {
    constexpr std::size_t kWidestStep = 8;
    // The style shows in the first lines; reading a multi-megabyte file to the end would make every edit of
    // it cost a second pass over the text.
    constexpr std::size_t kLinesToRead = 10'000;
    std::size_t lines = 0;
    std::array<std::size_t, kWidestStep + 1> steps{};
    std::size_t tab_lines = 0;
    std::size_t space_lines = 0;
    std::size_t previous_width = 0;
    std::size_t pos = 0;
    while (pos < text.size() && lines++ < kLinesToRead) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::size_t first = pos;
        while (first < lf && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        // Lines inside block comments and wrapped text would only add noise; members, brackets and line
        // comments are what the file's author indented on purpose.
        const char c = first < lf ? text[first] : '\0';
        const bool structural = c == '"' || c == '{' || c == '}' || c == '[' || c == ']' || c == '/';
        if (structural) {
            if (first > pos && text[pos] == '\t') {
                ++tab_lines;
            } else {
                if (first > pos) ++space_lines;
                const std::size_t width = first - pos;
                if (width > previous_width && width - previous_width <= kWidestStep) {
                    ++steps[width - previous_width];
                }
                previous_width = width;
            }
        }
        pos = lf + 1;
    }
    if (tab_lines > space_lines) return "\t";
    std::size_t best = 0;
    for (std::size_t step = 1; step <= kWidestStep; ++step) {
        if (steps[step] > steps[best]) best = step;
    }
    return best == 0 ? std::string("  ") : std::string(best, ' ');
}

}  // namespace calvedo::jsonc

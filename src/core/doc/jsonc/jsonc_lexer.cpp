#include "core/doc/jsonc/jsonc_lexer.hpp"

namespace calvedo::jsonc {

std::vector<Trivia> split_trivia(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Trivia> pieces;
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t start = pos;
        if (is_blank(text[pos])) {
            while (pos < end && is_blank(text[pos]))
                ++pos;
            pieces.push_back({TriviaKind::Blank, start, pos});
        } else if (text[pos] == ',') {
            ++pos;
            pieces.push_back({TriviaKind::Comma, start, pos});
        } else if (text.substr(pos, 2) == "//") {
            const std::size_t lf = text.find('\n', pos);
            pos = lf == std::string_view::npos || lf > end ? end : lf;
            pieces.push_back({TriviaKind::LineComment, start, pos});
        } else {
            const std::size_t close = text.find("*/", pos + 2);
            pos = close == std::string_view::npos || close + 2 > end ? end : close + 2;
            pieces.push_back({TriviaKind::BlockComment, start, pos});
        }
    }
    return pieces;
}

}  // namespace calvedo::jsonc

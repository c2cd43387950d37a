#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo::jsonc {

// Replaces [begin, end) by `text`; an insertion has begin == end.
struct TextEdit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// The text with every edit made, in one copy. The edits come in text order and do not overlap; edits at the
// same offset are made in the order given.
std::string apply_edits(std::string_view text, const std::vector<TextEdit>& edits);

}  // namespace calvedo::jsonc

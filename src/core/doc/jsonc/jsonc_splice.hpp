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

// The text with every edit made, in one copy. Edits must not overlap; edits at the same offset are made in
// the order given, so an insertion listed before a replacement that starts there lands in front of it.
std::string apply_edits(std::string_view text, std::vector<TextEdit> edits);

}  // namespace calvedo::jsonc

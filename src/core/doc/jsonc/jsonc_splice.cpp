#include "core/doc/jsonc/jsonc_splice.hpp"

#include <algorithm>

namespace calvedo::jsonc {

std::string apply_edits(std::string_view text, std::vector<TextEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
    std::size_t size = text.size();
    for (const TextEdit& edit : edits)
        size = size - (edit.end - edit.begin) + edit.text.size();
    std::string out;
    out.reserve(size);
    std::size_t pos = 0;
    for (const TextEdit& edit : edits) {
        out.append(text.substr(pos, edit.begin - pos));
        out.append(edit.text);
        pos = edit.end;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace calvedo::jsonc

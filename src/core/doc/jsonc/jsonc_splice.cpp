#include "core/doc/jsonc/jsonc_splice.hpp"

namespace calvedo::jsonc {

std::string apply_edits(std::string_view text, const std::vector<TextEdit>& edits) {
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

#pragma once

// UTF-8 inside the program, UTF-16 at every Windows call. Only the files of this folder include it.

#include <string>
#include <string_view>

#include "core/text/utf16.hpp"

namespace calvedo::win {

inline std::wstring wide(std::string_view utf8) {
    const std::u16string text = utf16_from_utf8(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view text) {
    return utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace calvedo::win

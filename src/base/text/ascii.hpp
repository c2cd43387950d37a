#pragma once

#include <string>
#include <string_view>

namespace calvedo {

// Only A to Z: ids, hosts and schemes are bytes, and a locale-aware lower-casing could alter non-ASCII text.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

}  // namespace calvedo

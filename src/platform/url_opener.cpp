/*
 * Cuts an address at its first colon and looks the part before it up in a fixed list.
 */
#include "platform/url_opener.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace calvedo {

std::string openable_scheme(const std::string& url) {
    static constexpr std::array<std::string_view, 5> kSchemes{"http", "https", "mailto", "tel", "cherrystudio"};
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    // Schemes ignore case, so "HTTPS:" has to match "https"; the unsigned cast keeps tolower from
    // getting a negative value.
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end()) return {};
    return scheme;
}

}  // namespace calvedo

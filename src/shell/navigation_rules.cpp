/*
 * Judges where a navigation may go from its address and how it was asked for, without touching
 * WebKit or keeping state. Clicks that ask for another place are settled first, by scheme; what
 * remains must stay in the view and lie on the page's origin.
 */
#include "shell/navigation_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace calvedo {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view scheme_of(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = url.substr(0, colon);
    const bool valid =
        std::isalpha(static_cast<unsigned char>(scheme[0])) &&
        std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        });
    return valid ? scheme : std::string_view{};
}

bool handed_to_desktop(std::string_view url) {
    static constexpr std::array<std::string_view, 4> kSchemes{"http", "https", "mailto", "tel"};
    const std::string_view scheme = scheme_of(url);
    // The empty scheme of a malformed address equals no entry, so such an address is never handed
    // over.
    return std::any_of(kSchemes.begin(), kSchemes.end(),
                       [&](std::string_view allowed) { return equal_ignoring_case(scheme, allowed); });
}

}  // namespace

bool on_origin(std::string_view url, std::string_view origin) {
    if (url.size() < origin.size() || !equal_ignoring_case(url.substr(0, origin.size()), origin))
        return false;
    if (url.size() == origin.size()) return true;
    const char next = url[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

NavigationVerdict judge_navigation(const NavigationRequest& request, std::string_view page_origin) {
    const bool asks_elsewhere = request.link_click && (request.new_window || request.ctrl_or_shift);
    if (asks_elsewhere)
        return handed_to_desktop(request.url) ? NavigationVerdict::open_elsewhere : NavigationVerdict::refuse;
    // A window opened by script without a click gets past the branch above and is refused here,
    // even on the page's own origin.
    if (!request.new_window && on_origin(request.url, page_origin)) return NavigationVerdict::load;
    return NavigationVerdict::refuse;
}

}  // namespace calvedo

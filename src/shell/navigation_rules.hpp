#pragma once

#include <string>
#include <string_view>

namespace calvedo {

// One navigation the web view asks about.
struct NavigationRequest {
    std::string url;
    bool new_window = false;     // target "_blank", window.open
    bool link_click = false;     // the user clicked a link
    bool ctrl_or_shift = false;  // held during that click
};

enum class NavigationVerdict {
    load,            // the page's own origin
    open_elsewhere,  // hand the address to the desktop's handler for its scheme
    refuse,
};

// Only the page's own origin loads in the view. A click on a link that asks for a new window, or one made
// with Ctrl or Shift held, goes to the desktop's handler for http, https, mailto and tel addresses; every
// other navigation is refused, and no new view is ever made.
NavigationVerdict judge_navigation(const NavigationRequest& request, std::string_view page_origin);

// Whether `url` lies on `origin` ("scheme://host"): same scheme and host, and nothing but a path, query or
// fragment after them.
bool on_origin(std::string_view url, std::string_view origin);

}  // namespace calvedo

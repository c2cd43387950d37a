#pragma once

#include <webkit2/webkit2.h>

namespace calvedo {

// The web view's own context menu is a browser's (Back, Forward, Stop, Reload: a reload restarts the page
// in the middle of whatever runs). The window offers it only in text fields, where it is the editing menu
// (cut, copy, paste). A view with the inspector keeps the way into it.
void keep_context_menus_to_text_fields(WebKitWebView* view, bool inspector);

}  // namespace calvedo

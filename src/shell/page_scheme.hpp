#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/app_context.hpp"

namespace calvedo {

// The page's scheme and origin; a custom scheme registered as secure, so the page is a secure context.
inline constexpr const char* kPageScheme = "calvedo";
inline constexpr const char* kPageOrigin = "calvedo://localhost";

// Serves the page's compiled-in files on the page's scheme of `web_context`: each looked up by its absolute
// path and decompressed per request, the HTML with the completed security policy as a header, anything else
// answered 404. `context` must outlive the web context.
void serve_page_files(WebKitWebContext* web_context, const AppContext& context);

}  // namespace calvedo

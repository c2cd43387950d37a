#include "shell/app_context.hpp"

#include <algorithm>

#include "core/brand.hpp"
#include "core/product_constants.hpp"

namespace calvedo {

namespace {

// The page's own files, inline styles, data: pictures and the command bridge; nothing else. The bridge
// itself travels over the web view's message handler, which the policy does not govern, so the connect-src
// entries stand for the bridge's addresses and the page can fetch nothing.
constexpr const char* kSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc: http://ipc.localhost";

}  // namespace

AppContext build_app_context() {
    const Brand& brand = compiled_brand();
    AppContext context;
    context.package = {brand.name, kAppVersion, brand.app_identifier};
    context.windows.push_back({.label = "main",
                               .page = "index.html",
                               .title = brand.name,
                               .width = 900,
                               .height = 640,
                               .min_width = 720,
                               .min_height = 540,
                               .centered = true});
    context.security_policy = kSecurityPolicy;
    context.updater = compiled_updater_config();
    context.access.push_back({"main",
                              {"core:path:default", "core:event:default", "core:window:default",
                               "core:webview:default", "core:app:default", "core:image:default",
                               "core:resources:default", "core:menu:default", "core:tray:default"}});
    context.icon_file = "/logo.png";
    context.files = page_files();
    return context;
}

bool may_listen_to_events(const AppContext& context, const std::string& window) {
    return std::any_of(context.access.begin(), context.access.end(), [&](const AccessGrant& grant) {
        return grant.window == window && std::find(grant.permission_sets.begin(), grant.permission_sets.end(),
                                                   "core:event:default") != grant.permission_sets.end();
    });
}

}  // namespace calvedo

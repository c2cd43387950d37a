#include "platform/url_opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace calvedo {

bool open_with_default_handler(const std::string& url) {
    const std::string scheme = openable_scheme(url);
    if (scheme.empty()) return false;
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> handler(
        g_app_info_get_default_for_uri_scheme(scheme.c_str()), g_object_unref);
    if (!handler) return false;
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    // GIO spawns the handler's Exec line itself (argument vector, no shell) and reaps it, so a handler that
    // keeps running never holds the caller.
    const bool started = g_app_info_launch_uris(handler.get(), &uris, nullptr, &error);
    if (error) g_error_free(error);
    return started;
}

}  // namespace calvedo

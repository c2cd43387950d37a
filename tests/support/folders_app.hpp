#pragma once

#include <filesystem>

#include "core/state/app.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace calvedo::testing {

// Gives a bare App the folders of a home at `home` (created) where the Linux build has them, written in this
// system's path style, the application roots and the brand, and nothing else of start-up: enough for the
// code that only reads folders.
inline void place_in_home(App& app, const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    app.home = utf8_from_path(home);
    app.app_data = app.home + native_text("/.config");
    app.local_app_data = app.home + native_text("/.local/share");
    app.app_roots = {app.local_app_data, app.local_app_data + native_text("/Programs"),
                     app.local_app_data + native_text("/Packages")};
    app.brand = &compiled_brand();
}

}  // namespace calvedo::testing

#pragma once

#include <filesystem>

#include "app/app.hpp"

namespace calvedo::testing {

// Gives a bare App the Linux folders of a home at `home` (created), the application roots and the brand, and
// nothing else of start-up: enough for the code that only reads folders.
inline void place_in_home(App& app, const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    app.home = home.string();
    app.app_data = app.home + "/.config";
    app.local_app_data = app.home + "/.local/share";
    app.app_roots = {app.local_app_data, app.local_app_data + "/Programs", app.local_app_data + "/Packages"};
    app.brand = &compiled_brand();
}

}  // namespace calvedo::testing

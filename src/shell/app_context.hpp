#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "shell/page_files.hpp"
#include "update/updater_config.hpp"

namespace calvedo {

struct PackageInfo {
    std::string product_name;  // also the window's title
    std::string version;
    std::string identifier;  // names the one-instance lock
};

struct WindowConfig {
    std::string label;
    std::string page;  // the page file the window opens, relative to the page's root
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool centered = false;
};

// What the page may reach of the shell besides the program's own commands: a grant per window label.
struct AccessGrant {
    std::string window;
    std::vector<std::string> permission_sets;
};

// Everything the shell needs before anything runs; compiled in, never read from disk, never changed.
struct AppContext {
    PackageInfo package;
    std::vector<WindowConfig> windows;
    std::string security_policy;  // as the page wants it; the shell completes it when serving the page
    UpdaterConfig updater;  // the self-updater's plug-in settings; start-up configures the updater from them
    std::vector<AccessGrant> access;
    std::string icon_file;  // the page file that is the windows' default icon
    std::span<const PageFile> files;
};

AppContext build_app_context();

// Whether the grants give the window event listening (the only shell facility the page uses).
bool may_listen_to_events(const AppContext& context, const std::string& window);

}  // namespace calvedo

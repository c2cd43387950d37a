// The folders the window keeps outside App: the one-instance lock's and the web view's own storage.
#pragma once

#include <optional>
#include <string>

#include "platform/environment.hpp"

namespace calvedo {

// Where the one-instance lock lives: the user's runtime folder (private to the user and emptied at logout),
// else the program's data folder. None without either.
std::optional<std::string> instance_lock_folder(const EnvMap& env);

// The web view's own storage (local storage, caches) and cache folders, named after the application
// identifier beside the user's other programs' data, outside the program's data folder.
struct WebViewFolders {
    std::string data;
    std::string cache;
};
std::optional<WebViewFolders> web_view_folders(const EnvMap& env, const std::string& identifier);

}  // namespace calvedo

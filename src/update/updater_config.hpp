#pragma once

#include <string>

#include "base/json.hpp"

namespace calvedo {

// What the application context tells the self-updater: where the update manifest is, the key that every
// installer must be signed with, and how the installer runs (passive: a progress window and no questions,
// which is what the installer's arguments ask for, update/installer_command.hpp). Decided in one place,
// compiled_updater_config; the context carries it and start-up takes it from there.
struct UpdaterConfig {
    std::string endpoint;
    std::string pubkey;  // standard Base64 of a minisign public-key file
    std::string install_mode;

    bool operator==(const UpdaterConfig&) const = default;
};

// The brand's API base followed by the manifest's path, the build's public key, passive installs.
UpdaterConfig compiled_updater_config();

// The form the updater's plug-in settings take in the application context: endpoints, pubkey, windows.
Json updater_plugin_settings(const UpdaterConfig& config);

}  // namespace calvedo

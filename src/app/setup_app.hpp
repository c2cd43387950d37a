#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/state/app.hpp"
#include "platform/environment.hpp"
#include "platform/shell_bridge.hpp"
#include "update/updater_config.hpp"

namespace calvedo {

// How start-up differs between the window and the command harness. The release program uses the defaults.
struct SetupOptions {
    // Test-only: point compiled-in service addresses at a local fake (libcurl's CONNECT_TO form) and trust
    // its CA.
    std::vector<std::string> connect_to;
    std::string ca_file;
    // The self-updater's settings as the application context carries them. The command harness has no
    // context and leaves them out: then the compiled ones, which are what every context carries.
    std::optional<UpdaterConfig> updater;
    // Test-only: the updater's public key setting in place of the one above.
    std::optional<std::string> updater_pubkey;
    // Test-only: a profile folder in place of the one the system gives. Windows takes it from the account,
    // not the environment, so tests have no other way to point the program at a temporary home.
    std::optional<std::string> home;
    // Keep the key in memory instead of the system's credential store (runs without a session bus).
    bool memory_key_store = false;
    std::chrono::milliseconds key_store_deadline{10000};
    // Test-only: the file calls of every operation, start-up's own included, in place of the system's.
    const FileOps* file_ops = nullptr;
};

// Builds the one application state from the environment: folders, search directories, overrides, the log,
// the HTTP client, report state, default rules, session id; writes the "startup" line, installs the panic
// hook and sends the crash report of a previous run. Fails with a text ("no home directory").
std::expected<std::unique_ptr<App>, std::string> setup_app(const EnvMap& env, ShellBridge& shell,
                                                           const SetupOptions& options = {});

// The user agent of every request: the brand name directly followed by "Desktop/1.1.0".
std::string user_agent(const Brand& brand);

}  // namespace calvedo

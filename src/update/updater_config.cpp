/*
 * Assembles the updater's three settings from the brand and the build values, and reshapes them as
 * JSON.
 */
#include "update/updater_config.hpp"

#include "base/build_values.hpp"
#include "core/brand.hpp"

namespace calvedo {

UpdaterConfig compiled_updater_config() {
    return {compiled_brand().api_base + "/desktop/download/latest.json", build::kUpdaterPubkey, "passive"};
}

Json updater_plugin_settings(const UpdaterConfig& config) {
    Json settings = Json::object();
    // The settings form takes a list, so the single endpoint becomes an array of one.
    settings["endpoints"] = Json::array({config.endpoint});
    settings["pubkey"] = config.pubkey;
    settings["windows"] = Json::object({{"installMode", config.install_mode}});
    return settings;
}

}  // namespace calvedo

// The self-updater's settings: decided once, carried by the application context, and what start-up gives
// the updater.

#include <gtest/gtest.h>

#include "app/setup_app.hpp"
#include "base/build_values.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "update/updater_config.hpp"

namespace calvedo {
namespace {

TEST(UpdaterConfig, TheCompiledSettings) {
    const UpdaterConfig config = compiled_updater_config();
    EXPECT_EQ(config.endpoint, std::string(build::kApiBase) + "/desktop/download/latest.json");
    EXPECT_EQ(config.pubkey, build::kUpdaterPubkey);
    EXPECT_EQ(config.install_mode, "passive");
    EXPECT_EQ(updater_plugin_settings(config).dump(),
              Json::object({{"endpoints", Json::array({config.endpoint})},
                            {"pubkey", config.pubkey},
                            {"windows", Json::object({{"installMode", "passive"}})}})
                  .dump());
}

TEST(UpdaterConfig, StartUpConfiguresTheUpdaterFromTheContextsSettings) {
    testing::TempDir home;
    testing::RecordingShell shell;
    SetupOptions options;
    options.home = home.str();
    options.memory_key_store = true;
    const auto plain = setup_app(testing::home_environment(home.str()), shell, options);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ((*plain)->updater.endpoint, compiled_updater_config().endpoint);
    EXPECT_EQ((*plain)->updater.pubkey, compiled_updater_config().pubkey);

    options.updater =
        UpdaterConfig{"https://calvedo-api.io/elsewhere/latest.json", "a-key-setting", "passive"};
    const auto given = setup_app(testing::home_environment(home.str()), shell, options);
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ((*given)->updater.endpoint, "https://calvedo-api.io/elsewhere/latest.json");
    EXPECT_EQ((*given)->updater.pubkey, "a-key-setting");
}

}  // namespace
}  // namespace calvedo

#pragma once

// The tests of the credential store run against a real gnome-keyring in a private D-Bus session
// (scripts/test.sh provides one). Each test uses its own target name, so parallel runs in one session
// never see each other's credentials.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace calvedo::testing_support {

inline constexpr std::chrono::milliseconds kKeyringDeadline{10'000};

inline constexpr const char* kKeyringHint =
    "these tests need a session bus with an unlocked gnome-keyring. Run them through scripts/test.sh, or as\n"
    "  dbus-run-session -- sh -c 'export XDG_DATA_HOME=$(mktemp -d); printf pw | gnome-keyring-daemon "
    "--unlock --components=secrets >/dev/null; ./build/calvedo_tests'\n"
    "or set CALVEDO_NO_KEYRING=1 to skip them.";

// A target name no other test (or other run in the same session) uses.
inline std::string unique_target(std::string_view tag = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string target = "api-key.calvedo-test.";
    target += info->test_suite_name();
    target += '.';
    target += info->name();
    if (!tag.empty()) {
        target += '.';
        target += tag;
    }
    target += '.';
    target += std::to_string(::getpid());
    return target;
}

class KeyringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* skip = std::getenv("CALVEDO_NO_KEYRING");
        if (skip != nullptr && std::string_view(skip) == "1") GTEST_SKIP() << "CALVEDO_NO_KEYRING=1";
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) FAIL() << "no session bus: " << kKeyringHint;
        target_ = unique_target();
        keyring_ = make_secret_service_store(target_, kKeyringDeadline);
        // Also clears what an earlier, interrupted run may have left under this name.
        const auto probe = keyring_->remove();
        if (!probe) FAIL() << "the keyring cannot be used (" << probe.error().reason << "): " << kKeyringHint;
    }

    void TearDown() override {
        if (keyring_) (void)keyring_->remove();
    }

    std::string target_;
    std::unique_ptr<CredentialStore> keyring_;
};

}  // namespace calvedo::testing_support

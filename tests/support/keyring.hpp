#pragma once

// The tests of the credential store run against the system's real one: on Linux a gnome-keyring in a
// private D-Bus session (scripts/test.sh provides one), on Windows the Credential Manager. Each test uses its
// own target name, so parallel runs in one session never see each other's credentials.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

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
    "--unlock --components=secrets >/dev/null; gdbus wait --session --timeout 30 org.freedesktop.secrets "
    "&& ./build/calvedo_tests'\n"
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
#ifdef _WIN32
    target += std::to_string(::_getpid());
#else
    target += std::to_string(::getpid());
#endif
    return target;
}

class KeyringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* skip = std::getenv("CALVEDO_NO_KEYRING");
        if (skip != nullptr && std::string_view(skip) == "1") GTEST_SKIP() << "CALVEDO_NO_KEYRING=1";
#ifndef _WIN32
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) FAIL() << "no session bus: " << kKeyringHint;
#endif
        target_ = unique_target();
        keyring_ = make_system_credential_store(target_, kKeyringDeadline);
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

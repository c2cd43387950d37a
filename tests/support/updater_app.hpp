#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_service.hpp"
#include "support/test_app.hpp"
#include "support/update_fixture.hpp"

namespace calvedo::testing {

// A real App whose updater trusts key A, the key the tests' packages are signed with, against a fake service
// that takes error reports.
struct UpdaterAppTest : ::testing::Test {
    FakeService fake;
    std::unique_ptr<TestApp> t;

    void SetUp() override {
        fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
        start_app();
    }

    // A new App, with a home and data folder of its own, on the same fake service.
    void start_app() {
        t = std::make_unique<TestApp>(fake);
        t->app->updater.pubkey = key_a_setting();
    }
};

}  // namespace calvedo::testing

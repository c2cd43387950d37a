#include <gtest/gtest.h>

#include "core/state/app.hpp"

namespace calvedo {
namespace {

TEST(AppRules, GateFollowsTheCurrentRulesAndSnapshotsStayPut) {
    App app;
    app.rules.set(default_rules(compiled_brand()));
    EXPECT_TRUE(check_min_version(app).has_value());

    Rules before = rules_snapshot(app);
    Rules fetched = before;
    fetched.min_version = "v1.2.0";
    fetched.hidden.clear();
    app.rules.set(fetched);

    EXPECT_EQ(check_min_version(app), std::unexpected(Problem::blocked()));
    // A snapshot taken earlier keeps the old values for the rest of its operation.
    EXPECT_FALSE(before.min_version.has_value());
    EXPECT_FALSE(before.hidden.empty());

    fetched.min_version = "1.1.0-beta.2";
    app.rules.set(fetched);
    EXPECT_TRUE(check_min_version(app).has_value());
}

}  // namespace
}  // namespace calvedo

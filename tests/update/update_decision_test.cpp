// The update check's decision: the updater's result and the rules in force make one answer, and the
// version comparisons behind it.

#include "update/update_decision.hpp"

#include <gtest/gtest.h>

#include "core/brand.hpp"
#include "update/update_progress.hpp"
#include "update/version_compare.hpp"

namespace calvedo {
namespace {

TEST(VersionCompare, DottedVersionsAgainstTheRunningOne) {
    const std::pair<const char*, bool> cases[] = {
        {"1.1.1", true},
        {"1.2", true},
        {"1.1.0.0", true},
        {"2", true},
        {"+1.+2.0", true},
        {"1.1.0", false},
        {"1.1", false},
        {"1.01.0", false},
        {"1.1.0-beta", false},
        {"v2.0.0", false},
        {"1.0.99", false},
        {"", false},
        {"1. 2.0", false},
        {"1.-2.0", false},
        {"1.4294967296.0", false},
        {"1.4294967295.0", true},
        {"1.1.0.1", true},
        {"1.1.0.0.0", true},
        {"0.9", false},
    };
    for (const auto& [version, newer] : cases) {
        SCOPED_TRACE(version);
        EXPECT_EQ(is_newer_version(version), newer);
    }
    EXPECT_EQ(parse_version("1..+7.x"), (std::vector<std::uint32_t>{1, 0, 7, 0}));
    EXPECT_EQ(parse_version_part("++1"), 0u);
    EXPECT_EQ(parse_version_part("4294967295"), 4294967295u);
}

Rules rules_with(std::string latest, std::optional<std::string> minimum) {
    Rules rules = default_rules(compiled_brand());
    rules.latest = std::move(latest);
    rules.min_version = std::move(minimum);
    return rules;
}

TEST(UpdateDecision, EveryRowOfTheTable) {
    struct Case {
        const char* name;
        UpdaterResult updater;
        Rules rules;
        UpdateState state;
        std::optional<UpdateFailure> failure;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {"offered, allowed",
         std::optional<std::string>("1.2.0"),
         rules_with("1.2.0", none),
         {true, "1.2.0", false, true},
         std::nullopt},
        {"offered while this version is below the minimum",
         std::optional<std::string>("1.3.0"),
         rules_with("1.3.0", "1.2.0"),
         {true, "1.3.0", true, true},
         std::nullopt},
        {"offered below the minimum",
         std::optional<std::string>("1.2.0"),
         rules_with("1.3.0", "1.3.0"),
         {true, "1.3.0", true, false},
         UpdateFailure::check},
        {"offered version does not parse",
         std::optional<std::string>("1.2"),
         rules_with("1.1.0", none),
         {false, "1.1.0", false, false},
         UpdateFailure::check},
        {"none, current",
         std::optional<std::string>(),
         rules_with("1.1.0", none),
         {false, "1.1.0", false, true},
         std::nullopt},
        {"none, rules name an older latest",
         std::optional<std::string>(),
         rules_with("1.0.0", none),
         {false, "1.1.0", false, true},
         std::nullopt},
        {"none, but the rules name a newer one",
         std::optional<std::string>(),
         rules_with("1.2.0", none),
         {true, "1.2.0", false, false},
         UpdateFailure::check},
        {"none, below the minimum",
         std::optional<std::string>(),
         rules_with("1.1.0", "1.2.0"),
         {false, "1.1.0", true, false},
         UpdateFailure::check},
        {"failed: net",
         std::unexpected(UpdateFailure::net),
         rules_with("1.1.0", none),
         {false, "1.1.0", false, false},
         UpdateFailure::net},
        {"failed: signature, newer latest",
         std::unexpected(UpdateFailure::signature),
         rules_with("1.4.0", "v1.4.0"),
         {true, "1.4.0", true, false},
         UpdateFailure::signature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = decide_update(c.updater, c.rules);
        EXPECT_EQ(decision.state, c.state) << update_state_json(decision.state).dump();
        EXPECT_EQ(decision.failure, c.failure);
    }
    EXPECT_EQ(update_state_json({true, "1.2.0", false, true}).dump(),
              R"({"available":true,"version":"1.2.0","required":false,"checked":true})");
}

// Chunk times in milliseconds from the start, the package size, and which chunks send an event.
TEST(DownloadProgress, EventsAreSpacedByAHundredMillisecondsAndTheLastByteIsAlwaysShown) {
    struct Case {
        const char* name;
        std::vector<int> times_ms;
        std::uint64_t chunk;
        std::optional<std::uint64_t> total;
        std::vector<int> sent;  // indexes of the chunks that send an event
    };
    const Case cases[] = {
        {"a package smaller than one chunk", {0}, 500, 500, {0}},
        {"every 10 ms, size known",
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
         10,
         130,
         {0, 10, 12}},
        {"every 10 ms, no size",
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
         10,
         std::nullopt,
         {0, 10}},
        {"slow chunks", {0, 150, 300}, 1, std::nullopt, {0, 1, 2}},
        {"just under the interval, then past it", {0, 99, 198}, 1, std::nullopt, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadProgress progress;
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        std::vector<int> sent;
        int size_lines = 0;
        for (std::size_t i = 0; i < c.times_ms.size(); ++i) {
            auto step = progress.on_chunk(c.chunk, c.total, start + std::chrono::milliseconds(c.times_ms[i]));
            if (step.send_event) sent.push_back(static_cast<int>(i));
            size_lines += step.log_size ? 1 : 0;
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(size_lines, c.total ? 1 : 0);
        EXPECT_EQ(progress.downloaded(), c.chunk * c.times_ms.size());
    }
    DownloadProgress progress;
    progress.on_chunk(3, std::nullopt, {});
    EXPECT_EQ(update_progress_json(progress.current()).dump(),
              R"({"stage":"download","downloaded":3,"total":null})");
    EXPECT_EQ(update_progress_json({UpdateProgress::Stage::download, 7, 9}).dump(),
              R"({"stage":"download","downloaded":7,"total":9})");
    EXPECT_EQ(update_progress_json({UpdateProgress::Stage::install, 7, 9}).dump(), R"({"stage":"install"})");
}

}  // namespace
}  // namespace calvedo

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/diag/logger.hpp"
#include "core/diag/redaction.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

system_clock::time_point at(std::chrono::year_month_day day, std::chrono::milliseconds time_of_day) {
    return system_clock::time_point{std::chrono::sys_days{day}} + time_of_day;
}

TEST(LogLine, TimeStamp) {
    using std::chrono::December;
    using std::chrono::February;
    using std::chrono::January;
    using std::chrono::year;
    struct Case {
        const char* name;
        system_clock::time_point time;
        const char* expected;
    };
    const Case cases[] = {
        {"epoch", system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {"milliseconds are cut, not rounded", at(year{2026} / December / 15, 8h + 11min + 12s + 999ms),
         "2026-12-15T08:11:12.000Z"},
        {"leap day, last second", at(year{2024} / February / 29, 23h + 59min + 59s),
         "2024-02-29T23:59:59.000Z"},
        {"century leap year", at(year{2000} / February / 29, 0ms), "2000-02-29T00:00:00.000Z"},
        {"before the epoch reads as the epoch", system_clock::time_point{} - 1ms, "1970-01-01T00:00:00.000Z"},
        {"long before the epoch", at(year{1900} / January / 1, 0ms), "1970-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_log_time(c.time), c.expected);
    }
}

TEST(LogLine, LayoutKeepsFieldOrderAndTouchesNoFile) {
    testing::TempDir temp;
    auto logger = Logger::create(temp / "logs", "");
    ASSERT_TRUE(logger.has_value());
    const auto time = at(std::chrono::year{2026} / std::chrono::December / 15, 8h + 11min + 12s);
    EXPECT_EQ(format_log_line_at(
                  **logger, LogLevel::error, "connect",
                  {{"tool", "codex"}, {"result", "error"}, {"problem", "permission"}, {"a", ""}}, time),
              "2026-12-15T08:11:12.000Z ERROR connect tool=codex result=error problem=permission a=\"\"\n");
    EXPECT_EQ(format_log_line_at(**logger, LogLevel::info, "startup", {}, time),
              "2026-12-15T08:11:12.000Z INFO startup\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "logs"));
}

TEST(LogLine, FormattingDoesNotTakeTheLock) {
    auto logger = Logger::create("/nonexistent/logs", "");
    ASSERT_TRUE(logger.has_value());
    std::lock_guard held((*logger)->lock());
    EXPECT_FALSE(format_log_line(**logger, LogLevel::info, "e", {{"k", "v"}}).empty());
}

TEST(LogLine, WholeLineCap) {
    auto logger = Logger::create("/nonexistent/logs", "");
    ASSERT_TRUE(logger.has_value());
    const std::string prefix = "1970-01-01T00:00:00.000Z INFO e ";
    const auto line_with = [&](const LogFields& fields) {
        return format_log_line_at(**logger, LogLevel::info, "e", fields, system_clock::time_point{});
    };
    // "a-" runs are neither secrets nor blanks, so the value reaches the line byte for byte.
    const auto filler = [](std::size_t bytes) {
        std::string text;
        while (text.size() < bytes)
            text += text.size() % 2 == 0 ? 'a' : '-';
        return text;
    };
    const std::size_t room = kLogCapBytes - prefix.size() - 2;  // what "k=" leaves below the cap
    struct Case {
        const char* name;
        std::size_t value_bytes;
        std::size_t expected_size;
    };
    const Case cases[] = {
        {"one byte below the cap stays whole", room - 1, kLogCapBytes},
        {"at the cap loses one byte", room, kLogCapBytes},
        {"above the cap", room + 1, kLogCapBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = line_with({{"k", filler(c.value_bytes)}});
        EXPECT_EQ(line.size(), c.expected_size);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    // Several capped values: the line is cut at a character boundary, never inside one.
    std::string accents;
    while (accents.size() < kLogCapBytes)
        accents += "\xC3\xA9";
    const std::string line = line_with({{"k", accents}, {"l", accents}});
    EXPECT_LE(line.size(), kLogCapBytes);
    EXPECT_GE(line.size(), kLogCapBytes - 1);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_NE(static_cast<unsigned char>(line[line.size() - 2]), 0xC3);
}

}  // namespace
}  // namespace calvedo

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/diag/logger.hpp"
#include "core/diag/redaction.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

std::shared_ptr<Logger> logger_in(const fs::path& log_dir) {
    auto logger = Logger::create(log_dir, "");
    EXPECT_TRUE(logger.has_value());
    return *logger;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LogFile, FirstLineCreatesTheFoldersAndEachLineEndsInLineFeed) {
    testing::TempDir temp;
    const fs::path log_dir = temp / "data/Calvedo Desktop/logs";
    const auto logger = logger_in(log_dir);
    log_event(*logger, LogLevel::info, "startup", {{"version", "1.1.0"}});
    log_event(*logger, LogLevel::error, "connect", {{"tool", "codex"}, {"result", "error"}});
    const std::string text = read_text(log_dir / "desktop.log");
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" INFO startup version=1.1.0"));
    EXPECT_TRUE(lines[1].ends_with(" ERROR connect tool=codex result=error"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(LogFile, Rotation) {
    struct Case {
        const char* name;
        std::size_t existing;
        std::size_t line;
        bool rotates;
    };
    const Case cases[] = {
        {"fills the file exactly", 524'000, 288, false},
        {"one byte over rotates first", 524'000, 289, true},
        {"empty file never needs room", 0, 1000, false},
        {"full file", kLogCapBytes, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        const auto logger = logger_in(temp.path());
        const std::string old(c.existing, 'o');
        write_text(temp / "desktop.log", old);
        write_text(temp / "desktop.log.1", "older generation\n");
        const std::string line = std::string(c.line - 1, 'n') + "\n";
        std::lock_guard held(logger->lock());
        ASSERT_TRUE(append_log_line(*logger, line).has_value());
        if (c.rotates) {
            EXPECT_EQ(read_text(temp / "desktop.log.1"), old);
            EXPECT_EQ(read_text(temp / "desktop.log"), line);
        } else {
            EXPECT_EQ(read_text(temp / "desktop.log.1"), "older generation\n");
            EXPECT_EQ(read_text(temp / "desktop.log"), old + line);
        }
    }
}

TEST(LogFile, MissingFileIsCreatedWithoutRotation) {
    testing::TempDir temp;
    const auto logger = logger_in(temp.path());
    const std::string line(kLogCapBytes, 'x');
    std::lock_guard held(logger->lock());
    ASSERT_TRUE(append_log_line(*logger, line).has_value());
    EXPECT_EQ(fs::file_size(temp / "desktop.log"), kLogCapBytes);
    EXPECT_FALSE(fs::exists(temp / "desktop.log.1"));
}

TEST(LogFile, FailuresDropTheLineAndTheNextLineTriesAgain) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> break_it;
        std::function<void(const fs::path& root)> mend_it;
    };
    const Case cases[] = {
        {"log folder is a file", [](const fs::path& root) { write_text(root / "logs", "x"); },
         [](const fs::path& root) { fs::remove(root / "logs"); }},
        {"parent of the log folder is a file", [](const fs::path& root) { write_text(root / "data", "x"); },
         [](const fs::path& root) { fs::remove(root / "data"); }},
        {"current file is a folder",
         [](const fs::path& root) { fs::create_directories(root / "logs/desktop.log"); },
         [](const fs::path& root) { fs::remove(root / "logs/desktop.log"); }},
        {"rotation target is a non-empty folder",
         [](const fs::path& root) {
             write_text(root / "logs/desktop.log", std::string(kLogCapBytes, 'o'));
             write_text(root / "logs/desktop.log.1/keep", "x");
         },
         [](const fs::path& root) { fs::remove_all(root / "logs/desktop.log.1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        const fs::path log_dir =
            std::string(c.name).starts_with("parent") ? temp / "data/logs" : temp / "logs";
        const auto logger = logger_in(log_dir);
        c.break_it(temp.path());
        {
            std::lock_guard held(logger->lock());
            EXPECT_FALSE(append_log_line(*logger, "direct\n").has_value());
        }
        log_event(*logger, LogLevel::info, "dropped", {});
        c.mend_it(temp.path());
        log_event(*logger, LogLevel::info, "written", {});
        const std::string text = read_text(log_dir / "desktop.log");
        EXPECT_EQ(text.find("dropped"), std::string::npos);
        EXPECT_EQ(text.find("direct"), std::string::npos);
        EXPECT_NE(text.find(" INFO written\n"), std::string::npos);
    }
}

TEST(LogFile, ConcurrentLinesStayWholeAcrossRotations) {
    testing::TempDir temp;
    const auto logger = logger_in(temp.path());
    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    // Long enough that the run rotates a few times; only the last two generations remain.
    const std::string padding(2000, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                log_event(*logger, LogLevel::info, "tick",
                          {{"thread", std::to_string(t)}, {"n", std::to_string(i)}, {"pad", padding}});
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<std::pair<int, int>> seen;
    std::size_t total = 0;
    for (const char* name : {"desktop.log.1", "desktop.log"}) {
        const std::string text = read_text(temp / name);
        EXPECT_LE(text.size(), kLogCapBytes);
        for (const auto& line : lines_of(text)) {
            ++total;
            int t = -1;
            int n = -1;
            char pad[2001] = {};
            ASSERT_EQ(std::sscanf(line.c_str(), "%*s INFO tick thread=%d n=%d pad=%2000s", &t, &n, pad), 3)
                << line;
            EXPECT_EQ(std::string(pad), padding);
            EXPECT_TRUE(seen.emplace(t, n).second);
        }
    }
    // The older generation was filled up to the cap before it was rotated away.
    EXPECT_GE(total, kLogCapBytes / 2100);
    EXPECT_LT(total, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace calvedo

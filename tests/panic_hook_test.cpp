#include "core/diag/panic_hook.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/state/runtime.hpp"
#include "platform/thread_start.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// The failing statement of the check test sits on a known line, so the logged location can be compared.
constexpr int kCheckLine = __LINE__ + 2;
[[noreturn]] void fail_index_check(int index) {
    CALVEDO_CHECK(index < 3, "index " + std::to_string(index) + " out of range: config contents: {\"k\": 1}");
    std::abort();
}

// Throws through a function the compiler cannot see into, from a frame that may not let it pass.
void call_without_unwinding(void (*throw_it)()) noexcept {
    throw_it();
}

// Recurses until the stack runs out; the volatile stop keeps the compiler from seeing that it never ends.
volatile bool keep_recursing = true;
int exhaust_stack(int depth) {
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (!keep_recursing) return frame[0];
    return exhaust_stack(depth + 1) + frame[depth % sizeof frame];
}

class PanicHookDeathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child forks from this very process, so it writes into the folders made here.
        GTEST_FLAG_SET(death_test_style, "fast");
        data_dir = temp / "share/Calvedo Desktop";
        auto created = Logger::create(data_dir / "logs", "/nonexistent-home");
        ASSERT_TRUE(created.has_value());
        logger = *created;
    }

    std::string log_text() const { return read_text(data_dir / "logs/desktop.log"); }
    bool marker_left() const { return fs::is_regular_file(data_dir / "panic-marker"); }

    testing::TempDir temp;
    fs::path data_dir;
    std::shared_ptr<Logger> logger;
};

TEST_F(PanicHookDeathTest, CheckWritesLineAndMarker) {
    EXPECT_EXIT(
        {
            install_panic_hook(logger, data_dir);
            fail_index_check(7);
        },
        ::testing::KilledBySignal(SIGABRT), "panicked at .*: index 7 out of range");
    const std::string expected = std::string(" ERROR panic location=") + __FILE__ + ":" +
                                 std::to_string(kCheckLine) +
                                 " message=\"index 7 out of range: [redacted]\"\n";
    EXPECT_TRUE(log_text().ends_with(expected)) << log_text();
    EXPECT_TRUE(marker_left());
    EXPECT_EQ(fs::file_size(data_dir / "panic-marker"), 0u);
}

TEST_F(PanicHookDeathTest, UncaughtExceptionPayloads) {
    struct Case {
        const char* name;
        void (*fail)();
        const char* message;
    };
    const Case cases[] = {
        {"std::exception", [] { call_without_unwinding([] { throw std::runtime_error("boom at 3"); }); },
         R"(message="boom at 3")"},
        {"std::string", [] { call_without_unwinding([] { throw std::string("text payload"); }); },
         R"(message="text payload")"},
        {"C string", [] { call_without_unwinding([] { throw "literal"; }); }, "message=literal"},
        {"not text", [] { call_without_unwinding([] { throw 42; }); }, R"(message="non-string panic")"},
        {"no exception at all", [] { std::terminate(); }, R"(message="non-string panic")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_dir);
        // The handler that was in place before (the runtime's) still speaks afterwards.
        EXPECT_EXIT(
            {
                install_panic_hook(logger, data_dir);
                c.fail();
            },
            ::testing::KilledBySignal(SIGABRT), "terminate called");
        EXPECT_TRUE(log_text().ends_with(std::string(" ERROR panic location=unknown:0 ") + c.message + "\n"))
            << log_text();
        EXPECT_TRUE(marker_left());
    }
}

TEST_F(PanicHookDeathTest, InstallingTwiceDoesNotChainToItself) {
    const fs::path second = temp / "second";
    EXPECT_EXIT(
        {
            install_panic_hook(logger, data_dir);
            install_panic_hook(logger, second);
            std::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), "terminate called without an active exception");
    EXPECT_TRUE(fs::is_regular_file(second / "panic-marker"));
    const std::string text = log_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(PanicHookDeathTest, LockHeldByAStuckThreadIsGivenUp) {
    EXPECT_EXIT(
        {
            ::alarm(10);  // a hook that waits for the lock dies of the alarm instead of hanging the test
            install_panic_hook(logger, data_dir);
            std::promise<void> locked;
            std::thread stuck([&] {
                logger->lock().lock();
                locked.set_value();
                std::this_thread::sleep_for(std::chrono::hours(1));
            });
            locked.get_future().wait();
            panic("while the log is locked");
        },
        ::testing::KilledBySignal(SIGABRT), "while the log is locked");
    EXPECT_TRUE(marker_left());
    EXPECT_FALSE(fs::exists(data_dir / "logs/desktop.log"));
}

TEST_F(PanicHookDeathTest, LockHeldByTheFailingThreadIsGivenUp) {
    EXPECT_EXIT(
        {
            ::alarm(10);
            install_panic_hook(logger, data_dir);
            std::lock_guard held(logger->lock());
            panic("inside the append");
        },
        ::testing::KilledBySignal(SIGABRT), "inside the append");
    EXPECT_TRUE(marker_left());
    EXPECT_FALSE(fs::exists(data_dir / "logs/desktop.log"));
}

TEST_F(PanicHookDeathTest, MarkerFailureStillLeavesTheLine) {
    const fs::path blocked = temp / "blocked";
    write_text(blocked, "a file where the data folder's parent should be");
    EXPECT_EXIT(
        {
            install_panic_hook(logger, blocked / "data");
            panic("no marker possible");
        },
        ::testing::KilledBySignal(SIGABRT), "no marker possible");
    EXPECT_NE(log_text().find(R"(ERROR panic location=)"), std::string::npos);
    EXPECT_NE(log_text().find(R"(message="no marker possible")"), std::string::npos);
}

TEST_F(PanicHookDeathTest, ExistingMarkerIsTruncated) {
    write_text(data_dir / "panic-marker", "left over");
    EXPECT_EXIT(
        {
            install_panic_hook(logger, data_dir);
            panic("again");
        },
        ::testing::KilledBySignal(SIGABRT), "again");
    EXPECT_EQ(fs::file_size(data_dir / "panic-marker"), 0u);
}

TEST_F(PanicHookDeathTest, FatalSignalsLeaveTheMarker) {
    for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        SCOPED_TRACE(signal_number);
        fs::remove_all(temp / "share");
        EXPECT_EXIT(
            {
                install_panic_hook(logger, data_dir);
                std::raise(signal_number);
            },
            ::testing::KilledBySignal(signal_number), "");
        EXPECT_TRUE(marker_left());
    }
}

TEST_F(PanicHookDeathTest, RealBadAccessLeavesTheMarker) {
    EXPECT_EXIT(
        {
            install_panic_hook(logger, data_dir);
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(marker_left());
}

TEST_F(PanicHookDeathTest, StackOverflowLeavesTheMarker) {
    EXPECT_EXIT(
        {
            install_panic_hook(logger, data_dir);
            exhaust_stack(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_TRUE(marker_left());
}

// Each thread has a stack of its own, and the handler needs room of its own on each: the hook installed on
// the main thread must reach a fault on any thread the program starts.
TEST_F(PanicHookDeathTest, StackOverflowOnAnyThreadOfTheProgramLeavesTheMarker) {
    const std::pair<const char*, std::function<void()>> starters[] = {
        {"a worker of the task pool",
         [] {
             Runtime runtime;
             runtime.spawn([] { exhaust_stack(0); });
             runtime.wait_idle();
         }},
        {"a thread of its own", [] { start_thread([] { exhaust_stack(0); }).join(); }},
    };
    for (const auto& [name, overflow] : starters) {
        SCOPED_TRACE(name);
        fs::remove_all(temp / "share");
        EXPECT_EXIT(
            {
                install_panic_hook(logger, data_dir);
                overflow();
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        EXPECT_TRUE(marker_left());
    }
}

TEST_F(PanicHookDeathTest, PanicWithoutHookStillEndsTheProcess) {
    EXPECT_EXIT(panic("no hook yet"), ::testing::KilledBySignal(SIGABRT), "panicked at .*: no hook yet");
    EXPECT_FALSE(fs::exists(data_dir));
}

TEST(PanicMarker, Delete) {
    testing::TempDir temp;
    const fs::path marker = panic_marker_path(temp.path());
    EXPECT_EQ(marker.filename(), "panic-marker");

    write_text(marker, "");
    delete_panic_marker(marker);
    EXPECT_FALSE(fs::exists(marker));

    delete_panic_marker(marker);  // already gone: nothing happens

    fs::create_directory(marker);
    delete_panic_marker(marker);
    EXPECT_TRUE(fs::is_directory(marker));
}

}  // namespace
}  // namespace calvedo

#include "core/state/operation_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using namespace std::chrono_literals;

// Two program processes on one home each have their own lock object on the same lock file; two objects in one
// process stand for them, since the file lock belongs to the open file, not to the process.
TEST(OperationLock, OneHolderAtATimeAcrossProcesses) {
    testing::TempDir data;
    const auto file = data.path() / "operation.lock";
    OperationLock window, harness;
    window.use_lock_file(file);
    harness.use_lock_file(file);

    window.lock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        harness.lock();
        taken = true;
        harness.unlock();
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(taken) << "the second process went ahead while the first held the lock";
    window.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

// What a process keeps in memory of the shared state (the key) is out of date once another process held the
// lock since; not before.
TEST(OperationLock, TellsWhenAnotherProcessHeldItSince) {
    testing::TempDir data;
    const auto file = data.path() / "operation.lock";
    int window_told = 0, harness_told = 0;
    OperationLock window, harness;
    window.use_lock_file(file, [&] { ++window_told; });
    harness.use_lock_file(file, [&] { ++harness_told; });

    window.lock();
    window.unlock();
    const int first = window_told;  // the very first holder may or may not hear of earlier ones
    window.lock();
    window.unlock();
    EXPECT_EQ(window_told, first) << "nobody else held it in between";

    harness.lock();
    harness.unlock();
    EXPECT_EQ(harness_told, 1);
    window.lock();
    window.unlock();
    EXPECT_EQ(window_told, first + 1);
}

// A data folder where no lock file can be made still lets the operations of this process run one at a time.
TEST(OperationLock, WithoutItsFileStillServesThisProcess) {
    testing::TempDir data;
    testing::write_text(data.path() / "not-a-folder", "x");
    OperationLock lock;
    lock.use_lock_file(data.path() / "not-a-folder" / "operation.lock");
    lock.lock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.lock();
        taken = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(taken);
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace calvedo

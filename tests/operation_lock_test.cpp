#include "core/state/operation_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// A process killed while it holds the lock (a crash, a kill at its first change of the disk) never lets go:
// the next holder must still hear that it was there, or it would go on with a key it had read before the dead
// one saved another.
TEST(OperationLock, AHolderThatDiesHoldingItIsStillSeen) {
    testing::TempDir data;
    const auto file = data.path() / "operation.lock";
    int told = 0;
    OperationLock window;
    window.use_lock_file(file, [&] { ++told; });
    window.lock();
    window.unlock();
    window.lock();
    window.unlock();
    const int before = told;

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OperationLock harness;
        harness.use_lock_file(file);
        harness.lock();
        _exit(0);  // no unlock, no destructors: as a kill leaves it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    window.lock();
    window.unlock();
    EXPECT_EQ(told, before + 1);
    window.lock();
    window.unlock();
    EXPECT_EQ(told, before + 1) << "nobody else held it since";
}
#endif

// A data folder where no lock file can be made still lets the operations of this process run one at a time,
// and says so once.
TEST(OperationLock, WithoutItsFileStillServesThisProcess) {
    testing::TempDir data;
    testing::write_text(data.path() / "not-a-folder", "x");
    OperationLock lock;
    std::vector<IoError> told;
    int changed = 0;
    lock.use_lock_file(
        data.path() / "not-a-folder" / "operation.lock", [&] { ++changed; },
        [&](const IoError& error) { told.push_back(error); });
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
    lock.lock();
    lock.unlock();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, IoErrorClass::not_found);
    EXPECT_NE(told[0].code, 0);
    EXPECT_EQ(changed, 0);

    // Once the folder can take the file, the lock is taken across processes again.
    std::filesystem::remove(data.path() / "not-a-folder");
    lock.lock();
    EXPECT_TRUE(std::filesystem::exists(data.path() / "not-a-folder" / "operation.lock"));
    lock.unlock();
    EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace calvedo

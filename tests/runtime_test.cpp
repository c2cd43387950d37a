// The task runtime: it grows while tasks block, stops at its limit and queues beyond it, never runs a task on
// the thread that spawned it, and keeps every task when the system refuses threads.

#include "core/state/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace calvedo {
namespace {

using namespace std::chrono_literals;

// A gate every task waits at until the test opens it, counting how many wait there at once.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    int most_waiting = 0;

    void pass() {
        std::unique_lock guard(lock);
        ++waiting;
        most_waiting = std::max(most_waiting, waiting);
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        --waiting;
    }
    // Whether `count` tasks are waiting within the time (a bound against a hang, not a speed check).
    bool wait_for_waiting(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 30s, [&] { return waiting >= count; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Real threads, counted; refuses every start after the first `allowed` ones, the way a process at its thread
// limit does, or one out of memory.
struct CountingStarter {
    std::atomic<int> started{0};
    std::atomic<int> refused{0};
    std::atomic<int> allowed{1 << 20};
    bool out_of_memory = false;

    Runtime::ThreadStarter starter() {
        return [this](std::function<void()> body) {
            if (started.load() >= allowed.load()) {
                ++refused;
                if (out_of_memory) throw std::bad_alloc();
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started;
            std::thread(std::move(body)).detach();
        };
    }
};

TEST(Runtime, GrowsForBlockedTasksUpToItsLimitAndQueuesTheRest) {
    CountingStarter threads;
    Gate gate;
    std::atomic<int> finished{0};
    {
        Runtime runtime(threads.starter(), {1, 3, 10s});
        for (int i = 0; i < 10; ++i)
            runtime.spawn([&] {
                gate.pass();
                ++finished;
            });
        // Three tasks block at once, each on its own thread; the other seven wait in the queue.
        ASSERT_TRUE(gate.wait_for_waiting(3));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(threads.started.load(), 3);
        EXPECT_EQ(finished.load(), 0);
        gate.release();
        runtime.wait_idle();
        EXPECT_EQ(finished.load(), 10);
    }
    EXPECT_EQ(gate.most_waiting, 3);
    EXPECT_EQ(threads.started.load(), 3);
}

TEST(Runtime, TasksNeverRunOnTheSpawningThread) {
    const struct {
        const char* name;
        int threads_allowed;
    } cases[] = {
        {"threads to spare", 1 << 20},
        {"one thread, then none", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingStarter threads;
        threads.allowed = c.threads_allowed;
        std::mutex lock;
        std::set<std::thread::id> ran_on;
        {
            Runtime runtime(threads.starter(), {1, 8, 10s});
            std::vector<TaskHandle> handles;
            for (int i = 0; i < 20; ++i)
                handles.push_back(runtime.spawn([&] {
                    std::this_thread::sleep_for(1ms);
                    std::lock_guard guard(lock);
                    ran_on.insert(std::this_thread::get_id());
                }));
            for (const auto& handle : handles)
                handle.wait();
        }
        EXPECT_EQ(ran_on.count(std::this_thread::get_id()), 0u);
        EXPECT_FALSE(ran_on.empty());
        if (c.threads_allowed == 1) {
            EXPECT_EQ(ran_on.size(), 1u);
        }
    }
}

// With no thread to be had, a task waits in the queue; the next spawn that gets a thread runs both.
TEST(Runtime, TasksRefusedAThreadRunOnceOneIsHad) {
    for (const bool out_of_memory : {false, true}) {
        SCOPED_TRACE(out_of_memory ? "out of memory" : "at the thread limit");
        CountingStarter threads;
        threads.allowed = 0;
        threads.out_of_memory = out_of_memory;
        std::atomic<int> ran{0};
        Runtime runtime(threads.starter(), {1, 4, 10s});
        auto first = runtime.spawn([&] { ++ran; });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(ran.load(), 0);
        EXPECT_GE(threads.refused.load(), 1);

        threads.allowed = 1;
        auto second = runtime.spawn([&] { ++ran; });
        first.wait();
        second.wait();
        EXPECT_EQ(ran.load(), 2);
    }
}

// Workers beyond the kept ones leave once idle, and a later burst gets threads again.
TEST(Runtime, IdleWorkersBeyondTheKeptOnesLeave) {
    CountingStarter threads;
    Gate gate;
    Runtime runtime(threads.starter(), {1, 4, 20ms});
    for (int i = 0; i < 4; ++i)
        runtime.spawn([&] { gate.pass(); });
    ASSERT_TRUE(gate.wait_for_waiting(4));
    gate.release();
    runtime.wait_idle();
    std::this_thread::sleep_for(300ms);

    Gate second;
    for (int i = 0; i < 4; ++i)
        runtime.spawn([&] { second.pass(); });
    ASSERT_TRUE(second.wait_for_waiting(4));
    second.release();
    runtime.wait_idle();
    EXPECT_GE(threads.started.load(), 7);  // the three that left were replaced
    EXPECT_LE(threads.started.load(), 8);
}

}  // namespace
}  // namespace calvedo

#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace calvedo {

// Waits for one spawned task; copies share the same task.
class TaskHandle {
  public:
    TaskHandle() = default;
    void wait() const;
    bool valid() const { return state_ != nullptr; }

  private:
    friend class Runtime;
    struct State {
        std::mutex lock;
        std::condition_variable done_cv;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

// Runs command tasks and background work. Tasks block on files, locks and the network, so each gets a
// thread of its own instead of a pool capped at the core count that blocking tasks could starve.
class Runtime {
  public:
    // Starts `body` on a new thread, or throws std::system_error when the system has no thread to give.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    Runtime();
    explicit Runtime(ThreadStarter start_thread);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    TaskHandle spawn(std::function<void()> task);

    // Blocks until every task spawned so far (and every task they spawn) has ended.
    void wait_idle();

  private:
    ThreadStarter start_thread_;
    std::mutex lock_;
    std::condition_variable idle_cv_;
    std::size_t running_ = 0;
};

}  // namespace calvedo

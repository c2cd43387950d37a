#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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

// Runs command tasks and background work on a pool of worker threads. Tasks block on files, locks and the
// network, so the pool grows while every worker is busy instead of letting blocked tasks starve the rest; it
// stops growing at a limit (each thread costs a stack, and under memory pressure a new one may take long to
// come or not come at all) and queues what arrives beyond it. The caller's thread never runs a task: in the
// window that thread draws the interface.
class Runtime {
  public:
    // Starts `body` on a new thread, or throws std::system_error (or std::bad_alloc) when the system has no
    // thread to give.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    struct Limits {
        std::size_t kept_workers;             // stay alive when idle
        std::size_t max_workers;              // never more threads than this
        std::chrono::milliseconds idle_exit;  // how long a worker beyond the kept ones waits for work
    };
    static Limits default_limits();

    Runtime();
    explicit Runtime(ThreadStarter start_thread, Limits limits = default_limits());
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Waits for every task, then for every worker to leave.
    ~Runtime();

    TaskHandle spawn(std::function<void()> task);

    // Blocks until every task spawned so far (and every task they spawn) has ended.
    void wait_idle();

  private:
    void work();
    // Starts workers while queued tasks outnumber idle workers and the limit allows; a refused start leaves
    // the tasks queued for the workers there are (or for the next spawn to try again).
    void grow(std::unique_lock<std::mutex>& guard);

    ThreadStarter start_thread_;
    Limits limits_;
    std::mutex lock_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::condition_variable exit_cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t workers_ = 0;     // started or starting
    std::size_t starting_ = 0;    // started, not yet looking for work
    std::size_t idle_ = 0;        // waiting for work
    std::size_t unfinished_ = 0;  // spawned and not yet ended
    bool stopping_ = false;
};

}  // namespace calvedo

/*
 * Runs queued tasks on detached threads, with lock_ guarding the queue and all counts. spawn wraps
 * a task so that its handle learns of the end, queues it, and has grow add threads when idle and
 * starting workers cannot cover the queue. Each worker loops in work until it has idled too long
 * or the pool stops. Shutdown waits for unfinished_ to reach zero, then sets stopping_, then waits
 * for workers_ to reach zero.
 */
#include "core/state/runtime.hpp"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_start.hpp"

namespace calvedo {

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock guard(state_->lock);
    state_->done_cv.wait(guard, [&] { return state_->done; });
}

Runtime::Limits Runtime::default_limits() {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 2. Four
    // cores give 4 kept and 64 at most; 128 cores give 128 for both.
    const std::size_t cores = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    return {cores, std::max<std::size_t>(64, cores), std::chrono::seconds(10)};
}

Runtime::Runtime() : Runtime([](std::function<void()> body) { start_thread(std::move(body)).detach(); }) {}

Runtime::Runtime(ThreadStarter start_thread, Limits limits)
    : start_thread_(std::move(start_thread)), limits_(limits) {}

Runtime::~Runtime() {
    wait_idle();
    std::unique_lock guard(lock_);
    stopping_ = true;
    work_cv_.notify_all();
    // The workers are detached; they must be out of `work` before the members they use go away.
    exit_cv_.wait(guard, [&] { return workers_ == 0; });
}

TaskHandle Runtime::spawn(std::function<void()> task) {
    TaskHandle handle;
    handle.state_ = std::make_shared<TaskHandle::State>();
    // The body shares ownership of the state, so a caller may drop the handle before the task
    // ends.
    auto body = [task = std::move(task), state = handle.state_] {
        task();
        {
            std::lock_guard guard(state->lock);
            state->done = true;
        }
        state->done_cv.notify_all();
    };
    std::unique_lock guard(lock_);
    queue_.push_back(std::move(body));
    ++unfinished_;
    grow(guard);
    work_cv_.notify_one();
    return handle;
}

void Runtime::grow(std::unique_lock<std::mutex>& guard) {
    // Workers still starting count as cover, or a burst would start too many: 3 queued, 1 idle and
    // 1 starting adds just one.
    while (queue_.size() > idle_ + starting_ && workers_ < limits_.max_workers) {
        // Counted before the lock is released, so that a concurrent grow sees this thread and the
        // limit holds.
        ++workers_;
        ++starting_;
        // Starting a thread can take long under memory pressure; spawners and workers must not wait on it.
        guard.unlock();
        bool started = true;
        try {
            start_thread_([this] { work(); });
        } catch (const std::system_error&) {
            started = false;
        } catch (const std::bad_alloc&) {
            started = false;  // no memory for another thread's state: the workers there are take the task
        }
        guard.lock();
        if (!started) {
            --workers_;
            --starting_;
            exit_cv_.notify_all();
            return;
        }
    }
}

void Runtime::work() {
    std::unique_lock guard(lock_);
    --starting_;
    const auto has_work = [&] { return !queue_.empty() || stopping_; };
    while (true) {
        if (queue_.empty()) {
            if (stopping_) break;
            ++idle_;
            bool woken = true;
            if (workers_ > limits_.kept_workers)
                woken = work_cv_.wait_for(guard, limits_.idle_exit, has_work);
            else
                work_cv_.wait(guard, has_work);
            --idle_;
            // A timeout means the queue was empty with the lock held, so leaving loses no task.
            // The count is checked again because other extra workers may have left meanwhile.
            if (!woken && workers_ > limits_.kept_workers) break;
            continue;
        }
        auto task = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        task();
        task = nullptr;  // what the task captured goes before the count says it has ended
        guard.lock();
        if (--unfinished_ == 0) idle_cv_.notify_all();
    }
    --workers_;
    // Notified with lock_ still held, so the destructor cannot return and destroy exit_cv_ during
    // the call.
    exit_cv_.notify_all();
}

void Runtime::wait_idle() {
    std::unique_lock guard(lock_);
    idle_cv_.wait(guard, [&] { return unfinished_ == 0; });
}

}  // namespace calvedo

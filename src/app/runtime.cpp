#include "app/runtime.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace calvedo {

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock guard(state_->lock);
    state_->done_cv.wait(guard, [&] { return state_->done; });
}

Runtime::Runtime() : Runtime([](std::function<void()> body) { std::thread(std::move(body)).detach(); }) {}

Runtime::Runtime(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

Runtime::~Runtime() {
    wait_idle();
}

TaskHandle Runtime::spawn(std::function<void()> task) {
    TaskHandle handle;
    handle.state_ = std::make_shared<TaskHandle::State>();
    {
        std::lock_guard guard(lock_);
        ++running_;
    }
    auto body = [this, task = std::move(task), state = handle.state_] {
        task();
        {
            std::lock_guard guard(state->lock);
            state->done = true;
        }
        state->done_cv.notify_all();
        // The runtime outlives its tasks (its destructor waits), so touching it here is safe.
        std::lock_guard guard(lock_);
        if (--running_ == 0) idle_cv_.notify_all();
    };
    try {
        start_thread_(body);
    } catch (const std::system_error&) {
        // Out of threads (a process limit, memory): the task still has to run and settle, so it runs on
        // the caller's thread rather than taking the whole program down.
        body();
    }
    return handle;
}

void Runtime::wait_idle() {
    std::unique_lock guard(lock_);
    idle_cv_.wait(guard, [&] { return running_ == 0; });
}

}  // namespace calvedo

#include "app/runtime.hpp"

#include <thread>

namespace calvedo {

void TaskHandle::wait() const {
    if (!state_) return;
    std::unique_lock guard(state_->lock);
    state_->done_cv.wait(guard, [&] { return state_->done; });
}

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
    std::thread([this, task = std::move(task), state = handle.state_] {
        task();
        {
            std::lock_guard guard(state->lock);
            state->done = true;
        }
        state->done_cv.notify_all();
        // The runtime outlives its tasks (its destructor waits), so touching it here is safe.
        std::lock_guard guard(lock_);
        if (--running_ == 0) idle_cv_.notify_all();
    }).detach();
    return handle;
}

void Runtime::wait_idle() {
    std::unique_lock guard(lock_);
    idle_cv_.wait(guard, [&] { return running_ == 0; });
}

}  // namespace calvedo

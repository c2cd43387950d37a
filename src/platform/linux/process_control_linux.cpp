#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/process_control.hpp"
#include "platform/thread_start.hpp"

namespace calvedo {

std::optional<std::string> running_executable_path() {
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (size <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(size));
}

namespace {

struct ThreadBody {
    const std::function<void()>* body;
    std::string name;
};

void* thread_entry(void* raw) {
    auto* job = static_cast<ThreadBody*>(raw);
    prepare_thread_for_faults();
    // Thread names are cut at 15 bytes by the kernel.
    ::pthread_setname_np(::pthread_self(), job->name.substr(0, 15).c_str());
    (*job->body)();
    return nullptr;
}

}  // namespace

bool run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                         const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ThreadBody job{&body, name};
    pthread_t thread;
    const bool started = ::pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         ::pthread_create(&thread, &attributes, thread_entry, &job) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) return false;
    ::pthread_join(thread, nullptr);
    return true;
}

}  // namespace calvedo

#include "platform/fatal_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread_start.hpp"

namespace calvedo {

namespace {

// Everything the handler needs, prepared beforehand: it may neither allocate nor build paths.
struct MarkerPaths {
    std::vector<std::string> folders;  // the data folder and its ancestors, outermost first
    std::string marker;
};

// Signal handlers take no context, so the paths have to be reachable from a process-wide slot. Each
// installation publishes a new immutable record; old ones are never freed, as a handler on another
// thread may still be reading them.
std::atomic<const MarkerPaths*>& marker_slot() {
    static std::atomic<const MarkerPaths*> slot{nullptr};
    return slot;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void write_marker(const MarkerPaths& paths) {
    for (const std::string& folder : paths.folders)
        ::mkdir(folder.c_str(), 0755);
    const int fd = ::open(paths.marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

void on_fatal_signal(int signal_number) {
    if (const MarkerPaths* paths = marker_slot().load()) write_marker(*paths);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
    // A raised signal stays pending until the handler returns; a hardware fault repeats on return. Either
    // way the default action then ends the process with the original signal.
    ::raise(signal_number);
}

// The alternate stack of this thread, given back when the thread ends: the program's worker threads come
// and go.
struct AlternateStack {
    std::unique_ptr<char[]> memory;
    ~AlternateStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
};

}  // namespace

void prepare_thread_for_faults() {
    static thread_local AlternateStack alternate;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    // The handler makes a few system calls; the system's own minimum grows with the processor's registers.
    const std::size_t size = std::max<std::size_t>(64 * 1024, SIGSTKSZ);
    alternate.memory = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = alternate.memory.get();
    stack.ss_size = size;
    if (::sigaltstack(&stack, nullptr) != 0) alternate.memory.reset();
}

void install_fatal_signal_marker(const std::filesystem::path& data_dir, const std::filesystem::path& marker) {
    auto* paths = new MarkerPaths;
    std::filesystem::path prefix;
    for (const auto& part : data_dir) {
        prefix /= part;
        if (prefix == prefix.root_path()) continue;
        paths->folders.push_back(prefix.string());
    }
    paths->marker = marker.string();
    marker_slot().store(paths);

    prepare_thread_for_faults();
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int signal_number : kFatalSignals)
        ::sigaction(signal_number, &action, nullptr);
}

void write_fatal_marker() {
    if (const MarkerPaths* paths = marker_slot().load()) write_marker(*paths);
}

}  // namespace calvedo

#include "core/diag/panic_hook.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/fatal_signals.hpp"

namespace calvedo {

namespace {

constexpr std::string_view kNonStringPanic = "non-string panic";

// A thread stuck while holding the diagnostics lock must not keep the marker from being written.
constexpr std::chrono::milliseconds kLockPatience{1000};

struct HookState {
    std::shared_ptr<Logger> logger;
    std::terminate_handler previous;
};

// The terminate handler takes no context, so the hook's state has to sit in a process-wide slot. Each
// installation publishes a new immutable record; old ones are kept, as a failing thread may be using one.
std::atomic<const HookState*>& hook_slot() {
    static std::atomic<const HookState*> slot{nullptr};
    return slot;
}

std::string location_text(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line());
}

void write_panic_line(const HookState& state, std::string_view location, std::string_view message) {
    try {
        Logger& logger = *state.logger;
        const std::string line = format_log_line(
            logger, LogLevel::error, "panic",
            LogFields{{"location", std::string(location)}, {"message", std::string(message)}});
        DiagnosticsLock& lock = logger.lock();
        // Waiting on a lock this very thread holds would never end, and a stuck holder must not keep the
        // process alive either: the line is given up, the marker is still written.
        if (lock.held_by_this_thread() || !lock.try_lock_for(kLockPatience)) return;
        (void)append_log_line(logger, line);
        lock.unlock();
    } catch (...) {
    }
}

// The hook proper; it returns so that the caller can end the process its own way.
void run_hook(std::string_view location, std::string_view message) {
    const HookState* state = hook_slot().load();
    if (state == nullptr) return;
    // A failure inside the hook (while formatting the line, say) must not start the hook over and over.
    static thread_local bool running = false;
    if (!running) {
        running = true;
        write_panic_line(*state, location, message);
    }
    // The platform's fatal-signal path holds the marker's paths ready in the system's own form, long paths
    // included, and writes without allocating.
    write_fatal_marker();
}

std::string current_exception_text() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return std::string(kNonStringPanic);
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        return error.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text != nullptr ? std::string(text) : std::string(kNonStringPanic);
    } catch (...) {
    }
    return std::string(kNonStringPanic);
}

[[noreturn]] void on_terminate() {
    // An uncaught exception carries no record of where it was thrown.
    run_hook("unknown:0", current_exception_text());
    const HookState* state = hook_slot().load();
    if (state != nullptr && state->previous != nullptr) state->previous();
    std::abort();
}

}  // namespace

std::filesystem::path panic_marker_path(const std::filesystem::path& data_dir) {
    return data_dir / "panic-marker";
}

void install_panic_hook(std::shared_ptr<Logger> logger, std::filesystem::path data_dir) {
    // The marker's paths first: the hook writes the marker through them.
    install_fatal_signal_marker(data_dir, panic_marker_path(data_dir));
    auto* state = new HookState{std::move(logger), nullptr};
    std::terminate_handler previous = std::set_terminate(on_terminate);
    if (previous == on_terminate) {
        const HookState* earlier = hook_slot().load();
        previous = earlier != nullptr ? earlier->previous : nullptr;
    }
    state->previous = previous;
    hook_slot().store(state);
}

void panic(std::string_view message, std::source_location where) {
    const std::string location = location_text(where);
    run_hook(location, message);
    // What the process would print without the hook, so that a crash seen in a terminal still explains
    // itself.
    std::fprintf(stderr, "panicked at %s: %.*s\n", location.c_str(), static_cast<int>(message.size()),
                 message.data());
    std::abort();
}

void delete_panic_marker(const std::filesystem::path& marker, const FileOps& ops) noexcept {
    try {
        auto kind = ops.entry_kind(marker);
        if (!kind || *kind == EntryKind::folder) return;
        (void)ops.remove(marker);
    } catch (...) {
    }
}

}  // namespace calvedo

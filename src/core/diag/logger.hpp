#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/diag/home_pattern.hpp"
#include "core/problem/problem.hpp"

namespace calvedo {

enum class LogLevel { info, error };

// Ordered (key, value) pairs of one log record; values are redacted when the line is formatted.
using LogFields = std::vector<std::pair<std::string, std::string>>;

// The diagnostics lock. It remembers its owner and can be tried for a while, so that the panic hook
// neither deadlocks on a lock its own thread holds nor waits forever for a thread that is stuck.
class DiagnosticsLock {
  public:
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds timeout);
    void unlock();
    bool held_by_this_thread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

  private:
    std::timed_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// The one diagnostic log of a run: "desktop.log" and one older generation in `log_dir`.
class Logger {
  public:
    // Fails with "escaped home path" when the home pattern cannot be compiled; an empty home text
    // means no home pattern.
    static std::expected<std::shared_ptr<Logger>, std::string> create(std::filesystem::path log_dir,
                                                                      std::string_view home_text);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const std::filesystem::path& log_dir() const { return log_dir_; }
    const HomePattern* home_pattern() const { return home_pattern_ ? &*home_pattern_ : nullptr; }

    // The diagnostics lock: held only around an append (and by the log upload while it reads).
    DiagnosticsLock& lock() { return lock_; }

  private:
    Logger(std::filesystem::path log_dir, std::optional<HomePattern> home);

    std::filesystem::path log_dir_;
    std::optional<HomePattern> home_pattern_;
    DiagnosticsLock lock_;
};

// Writes one record; never fails (a line that cannot be written is dropped).
void log_event(Logger& logger, LogLevel level, std::string_view event, const LogFields& fields) noexcept;

// The finished line with its final "\n": time, redaction, caps and quoting. Touches no file.
std::string format_log_line(const Logger& logger, LogLevel level, std::string_view event,
                            const LogFields& fields);

// The same line stamped with `now` instead of the clock's reading.
std::string format_log_line_at(const Logger& logger, LogLevel level, std::string_view event,
                               const LogFields& fields, std::chrono::system_clock::time_point now);

// The line's time stamp, e.g. 2026-12-15T08:11:12.000Z; times before 1970 read as 1970.
std::string format_log_time(std::chrono::system_clock::time_point time);

// Rotates when needed and appends. The caller holds logger.lock().
std::expected<void, std::error_code> append_log_line(Logger& logger, std::string_view line);

}  // namespace calvedo

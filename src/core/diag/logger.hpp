#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/problem/problem.hpp"

namespace calvedo {

enum class LogLevel { info, error };

// Ordered (key, value) pairs of one log record; values are redacted when the line is formatted.
using LogFields = std::vector<std::pair<std::string, std::string>>;

class HomePattern;  // compiled pattern matching the user's home folder in any spelling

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
    const HomePattern* home_pattern() const { return home_pattern_.get(); }

    // The diagnostics lock: held only around an append (and by the log upload while it reads).
    std::mutex& lock() { return lock_; }

private:
    Logger(std::filesystem::path log_dir, std::unique_ptr<HomePattern> home);

    std::filesystem::path log_dir_;
    std::unique_ptr<HomePattern> home_pattern_;
    std::mutex lock_;
};

// Writes one record; never fails (a line that cannot be written is dropped).
void log_event(Logger& logger, LogLevel level, std::string_view event, const LogFields& fields);

// The finished line with its final "\n": time, redaction, caps and quoting. Touches no file.
std::string format_log_line(const Logger& logger, LogLevel level, std::string_view event, const LogFields& fields);

// Rotates when needed and appends. The caller holds logger.lock().
std::expected<void, std::error_code> append_log_line(Logger& logger, std::string_view line);

}  // namespace calvedo

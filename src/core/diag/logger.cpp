#include "core/diag/logger.hpp"

#include <cstdio>

#include "base/text/unicode.hpp"
#include "core/diag/redaction.hpp"
#include "platform/append_file.hpp"

namespace calvedo {

void DiagnosticsLock::lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool DiagnosticsLock::try_lock() {
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool DiagnosticsLock::try_lock_for(std::chrono::milliseconds timeout) {
    if (!mutex_.try_lock_for(timeout)) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void DiagnosticsLock::unlock() {
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
}

std::expected<std::shared_ptr<Logger>, std::string> Logger::create(std::filesystem::path log_dir,
                                                                   std::string_view home_text) {
    std::optional<HomePattern> home;
    if (!home_text.empty()) {
        auto compiled = HomePattern::compile(home_text);
        if (!compiled) return std::unexpected(std::string("escaped home path"));
        home.emplace(std::move(*compiled));
    }
    return std::shared_ptr<Logger>(new Logger(std::move(log_dir), std::move(home)));
}

Logger::Logger(std::filesystem::path log_dir, std::optional<HomePattern> home)
    : log_dir_(std::move(log_dir)), home_pattern_(std::move(home)) {}

Logger::~Logger() = default;

std::string format_log_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto seconds = floor<std::chrono::seconds>(time);
    if (seconds.time_since_epoch().count() < 0) seconds = sys_seconds{};
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char buffer[64];
    const int length =
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.000Z",
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                      static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string format_log_line_at(const Logger& logger, LogLevel level, std::string_view event,
                               const LogFields& fields, std::chrono::system_clock::time_point now) {
    std::string line = format_log_time(now);
    line += level == LogLevel::error ? " ERROR " : " INFO ";
    line += event;
    MatchScratch scratch;
    for (const auto& [key, value] : fields) {
        line += ' ';
        line += key;
        line += '=';
        append_log_value(line, redact_value(event, key, value, logger.home_pattern(), scratch));
    }
    // The newline counts against the cap, so a line of exactly the cap keeps one byte less of text.
    if (line.size() >= kLogCapBytes) line.resize(cut_at_char_boundary(line, kLogCapBytes - 1).size());
    line += '\n';
    return line;
}

std::string format_log_line(const Logger& logger, LogLevel level, std::string_view event,
                            const LogFields& fields) {
    return format_log_line_at(logger, level, event, fields, std::chrono::system_clock::now());
}

std::expected<void, std::error_code> append_log_line(Logger& logger, std::string_view line) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(logger.log_dir(), error);
    if (error) return std::unexpected(error);
    const fs::path current = logger.log_dir() / "desktop.log";
    const auto size = fs::file_size(current, error);
    if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error);
    if (!error && size + line.size() > kLogCapBytes) {
        fs::rename(current, logger.log_dir() / "desktop.log.1", error);
        if (error) return std::unexpected(error);
    }
    error = append_file(current, line);
    if (error) return std::unexpected(error);
    return {};
}

void log_event(Logger& logger, LogLevel level, std::string_view event, const LogFields& fields) noexcept {
    try {
        const std::string line = format_log_line(logger, level, event, fields);
        std::lock_guard guard(logger.lock());
        (void)append_log_line(logger, line);
    } catch (...) {
        // The log is best effort: a line that cannot be built (out of memory) is dropped like one that
        // cannot be written.
    }
}

}  // namespace calvedo

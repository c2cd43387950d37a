// Lines per second of the log's line formatting (redaction, caps, quoting) on one core.
// Build in Release and run: ./log_bench [seconds per case]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/diag/logger.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <class Body>
double per_second(double seconds, Body&& body, std::size_t& sink) {
    std::size_t done = 0;
    const auto start = Clock::now();
    const auto stop = start + std::chrono::duration<double>(seconds);
    auto now = start;
    while (now < stop) {
        for (int i = 0; i < 256; ++i)
            sink += body(done++ % 4);
        now = Clock::now();
    }
    return static_cast<double>(done) / std::chrono::duration<double>(now - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace calvedo;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    auto created = Logger::create("/nonexistent/logs", "/home/my user");
    if (!created) return 1;
    const Logger& logger = **created;

    // Connect outcome lines as the engine writes them, one in four with a failure message.
    const LogFields realistic[4] = {
        {{"tool", "codex"},
         {"model", "gpt-5.2"},
         {"file", "/home/my user/.codex/config.toml"},
         {"result", "ok"},
         {"problem", ""}},
        {{"tool", "claude-code"},
         {"model", "claude-sonnet-5-5"},
         {"file", "/home/my user/.claude/settings.json"},
         {"result", "error"},
         {"problem", "permission"}},
        {{"tool", "gemini-cli"},
         {"model", "provider/model:tag_1"},
         {"file", "/home/my user/.gemini/settings.json"},
         {"result", "error"},
         {"message", "connect failed: config contents: {\"apiKey\": \"cv-0123456789abcdef\"}"}},
        {{"tool", "opencode"},
         {"model", "gpt-5.2-mini"},
         {"file", "/home/my user/.config/opencode/opencode.json"},
         {"result", "ok"},
         {"problem", ""}},
    };

    // 64 KiB of log-like text: words, paths under the home folder, numbers and the odd secret.
    std::string big;
    for (int i = 0; big.size() < 64 * 1024; ++i) {
        big += "request " + std::to_string(i) + " to /home/my user/project/src/file_" +
               std::to_string(i % 97) + ".ts failed with status 502, retry in 250 ms; ";
        if (i % 50 == 0) big += "Authorization: Bearer cv-abcdef0123456789 ";
    }
    big.resize(64 * 1024);
    const LogFields big_fields[4] = {
        {{"detail", big}}, {{"detail", big}}, {{"detail", big}}, {{"detail", big}}};

    // The worst case of the secret rule: labels glued to one another, every one inside the match before it.
    std::string glued;
    while (glued.size() < 64 * 1024)
        glued += "authorization:token=api_key:";
    glued.resize(64 * 1024);
    const LogFields glued_fields[4] = {
        {{"detail", glued}}, {{"detail", glued}}, {{"detail", glued}}, {{"detail", glued}}};

    std::size_t sink = 0;
    const double lines = per_second(
        seconds,
        [&](std::size_t i) {
            return format_log_line(logger, LogLevel::error, "connect", realistic[i]).size();
        },
        sink);
    const double big_lines = per_second(
        seconds,
        [&](std::size_t i) {
            return format_log_line(logger, LogLevel::info, "upload", big_fields[i]).size();
        },
        sink);
    const double glued_lines = per_second(
        seconds,
        [&](std::size_t i) {
            return format_log_line(logger, LogLevel::info, "upload", glued_fields[i]).size();
        },
        sink);
    std::printf("realistic 5-field connect lines: %10.0f lines/s (target 200000)\n", lines);
    std::printf("one 64 KiB value:                %10.0f lines/s (%.1f MiB/s)\n", big_lines,
                big_lines * 64.0 / 1024.0);
    std::printf("64 KiB of glued labels:          %10.0f lines/s\n", glued_lines);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}

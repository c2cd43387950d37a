#pragma once

#include <filesystem>
#include <memory>
#include <source_location>
#include <string_view>

#include "core/diag/logger.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

// "panic-marker" in the data folder: left by a fatal error, reported and removed at the next start.
std::filesystem::path panic_marker_path(const std::filesystem::path& data_dir);

// Makes every fatal error of the process (a failed check, an uncaught exception, a fatal signal) leave
// the ERROR "panic" line in the log and the marker in `data_dir` before the process ends. Installing
// again replaces the logger and folder; the handler that was in place before the first installation
// stays the one that is called last.
void install_panic_hook(std::shared_ptr<Logger> logger, std::filesystem::path data_dir);

// Ends the process abnormally after the panic hook (when installed) has run: the program's answer to a
// state it treats as impossible. Nothing is unwound.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

// Removes the marker once its crash report has ended. Failures are ignored; a folder in its place stays, and
// nothing is followed: what a link in its place leads to is never touched.
void delete_panic_marker(const std::filesystem::path& marker,
                         const FileOps& ops = system_file_ops()) noexcept;

}  // namespace calvedo

// Panics with `message` when `condition` does not hold.
#define CALVEDO_CHECK(condition, message) \
    ((condition) ? static_cast<void>(0) : ::calvedo::panic((message), std::source_location::current()))

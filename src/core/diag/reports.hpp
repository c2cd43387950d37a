#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/json.hpp"
#include "core/diag/logger.hpp"
#include "core/state/runtime.hpp"
#include "platform/file_ops.hpp"

namespace calvedo {

struct App;

// What the report sender remembers during one run, behind the reports lock.
struct ReportLog {
    std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point>
        sent;  // (kind, code)
    std::uint64_t count = 0;
    std::optional<std::string> install_id;
};

struct ReportState {
    std::string data_dir;
    std::shared_ptr<Logger> logger;
    std::mutex lock;  // the reports lock; never held together with another lock
    ReportLog log;
    // The monotonic clock of the cap and the window; tests move it.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

inline constexpr std::uint64_t kReportsPerRun = 30;
inline constexpr std::chrono::seconds kReportWindow{600};

bool valid_report(std::string_view event, std::string_view kind, std::string_view code);

// Starts a background report task; nothing when the report is invalid. Callers let the handle go, except
// start-up after a crash, which waits for it before deleting the marker.
std::optional<TaskHandle> queue_report(App& app, std::string_view event, std::string_view kind,
                                       std::string_view code,
                                       std::optional<std::string> bearer_key = std::nullopt);

// The body of one report task.
void post_report(App& app, const std::string& event, const std::string& kind, const std::string& code,
                 const std::optional<std::string>& bearer_key);

// installId, appVersion, os, arch, brand: the members every report and the log upload begin with.
Json report_base_fields(const std::string& install_id, std::string_view brand_id);

// The install id of this installation, created on first need. The caller holds the reports lock.
std::expected<std::string, std::error_code> get_install_id(ReportLog& log, const std::string& data_dir,
                                                           const FileOps& ops = system_file_ops());
std::expected<std::string, std::error_code> read_install_id(const std::string& data_dir,
                                                            const FileOps& ops = system_file_ops());

}  // namespace calvedo

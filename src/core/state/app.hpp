#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/api/http_client.hpp"
#include "core/brand.hpp"
#include "core/diag/logger.hpp"
#include "core/keys/key_store.hpp"
#include "core/rules/rules.hpp"
#include "core/state/operation_lock.hpp"
#include "core/state/runtime.hpp"
#include "core/state/updater_settings.hpp"
#include "core/tools/policy_paths.hpp"
#include "platform/credential_store.hpp"
#include "platform/file_ops.hpp"
#include "platform/path_style.hpp"
#include "platform/registry.hpp"
#include "platform/shell_bridge.hpp"

namespace calvedo {

struct ReportState;

// A value behind its own short lock.
template <class T>
class Guarded {
  public:
    explicit Guarded(T value = {}) : value_(std::move(value)) {}
    T get() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    void set(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }
    // Reads and changes the value in one step under the lock, so that no other thread acts in between.
    template <class F>
    auto update(F&& change) {
        std::lock_guard guard(lock_);
        return std::forward<F>(change)(value_);
    }

  private:
    mutable std::mutex lock_;
    T value_;
};

// The one application state, built once at start-up and shared by every command and task. The fixed part is
// read without locks; the changing parts sit behind their own locks. Lock order: install_lock, op_lock, the
// short locks (rules, model cache, key cache), the logger's lock innermost.
struct App {
    // Fixed after start-up.
    PathStyle path_style = native_path_style();
    std::string home;
    std::string app_data;        // roaming application data
    std::string local_app_data;  // local application data
    std::vector<std::string> search_dirs;
    std::array<std::string, 3> app_roots;
    std::optional<std::string> claude_config_dir, codex_home, xdg_config_home, claude_user_data_dir,
        kimi_code_home, dsh_home;
    const Brand* brand = nullptr;
    std::string data_dir;
    std::string panic_marker;
    std::string origin;
    std::shared_ptr<HttpClient> http;
    std::string session_id;
    UpdaterSettings updater;

    // Where the tools' managed policies live; tests point them elsewhere.
    PolicyPaths policy_paths = default_policy_paths(native_path_style());

    // Platform services. Every write of a tool file, a backup or a record goes through file_ops, so tests can
    // make any one of them fail.
    const FileOps* file_ops = &system_file_ops();
    std::shared_ptr<const Registry> registry = system_registry();
    std::unique_ptr<CredentialStore> credentials;
    ShellBridge* shell = nullptr;

    // Changing parts.
    KeyCache key_cache;
    std::shared_ptr<ReportState> reports;
    std::shared_ptr<Logger> logger;
    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_upload;
    Guarded<Rules> rules;
    Guarded<std::vector<std::string>> model_cache;
    std::mutex install_lock;  // one update install at a time (taken with try_lock)
    OperationLock op_lock;    // serialises every change of tool files or of the stored key, across processes

    // Last, so that it is destroyed first: its destructor waits for the tasks that still use the rest.
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>();
};

// A copy of the current rules, taken under the rules lock, so that a fetch meanwhile cannot change an
// operation's rules halfway.
Rules rules_snapshot(const App& app);

// The version gate: the running version must satisfy the rules' minimum version.
std::expected<void, Problem> check_min_version(const App& app);

// The display form of a path for this app's folders.
std::string display_path(const App& app, std::string_view path);

}  // namespace calvedo

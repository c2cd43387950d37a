// Times the tool list's detection pass (detect_tool over all ten tools) on a machine where all seven
// writable tools are connected: realistic configuration files, a filled model cache and a stored key, so
// every connected tool is inspected, its model read and its plan compared with the files. Reports the best
// and the median of many passes, the allocations and the file reads per pass, and one connect plus
// restore. Build in Release (scripts/bench.sh does):
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALVEDO_BUILD_TESTS=OFF
//         -DCALVEDO_BUILD_SHELL=OFF && cmake --build build-release --target detect_bench
//   ./build-release/detect_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/setup_app.hpp"
#include "core/engine/connect_engine.hpp"
#include "core/engine/restore_engine.hpp"
#include "core/engine/tool_status.hpp"
#include "core/keys/key_store.hpp"
#include "core/state/app.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// Counting every allocation of the process is the point of these replacements; they only count and pass on.
// GCC cannot see that the replaced operator new is malloc, and warns about the pairing with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using namespace calvedo;

const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "tools";

class NoShell final : public ShellBridge {
  public:
    void emit_event(std::string_view, const Json&) override {}
    bool open_url(const std::string&) override { return true; }
    void restart() override {}
    void exit_process(int) override {}
};

// Passes every call to the real file system and counts whole-file reads per path.
class CountingFileOps final : public FileOps {
  public:
    std::expected<std::string, IoError> read_file(const fs::path& path) const override {
        {
            std::lock_guard guard(lock_);
            ++reads_[path.string()];
        }
        return real_.read_file(path);
    }
    std::expected<fs::path, IoError> canonical(const fs::path& path) const override {
        return real_.canonical(path);
    }
    std::expected<void, IoError> create_directories(const fs::path& path) const override {
        return real_.create_directories(path);
    }
    std::expected<FileAttributes, IoError> attributes(const fs::path& path) const override {
        return real_.attributes(path);
    }
    std::expected<FileHandle, IoError> create_new(const fs::path& path) const override {
        return real_.create_new(path);
    }
    std::expected<std::size_t, IoError> write(FileHandle file, std::string_view bytes) const override {
        return real_.write(file, bytes);
    }
    std::expected<void, IoError> set_mode(FileHandle file, std::uint32_t mode) const override {
        return real_.set_mode(file, mode);
    }
    std::expected<void, IoError> sync(FileHandle file) const override { return real_.sync(file); }
    std::expected<void, IoError> close(FileHandle file) const override { return real_.close(file); }
    std::expected<void, IoError> rename(const fs::path& from, const fs::path& to) const override {
        return real_.rename(from, to);
    }
    std::expected<void, IoError> move_new(const fs::path& from, const fs::path& to) const override {
        return real_.move_new(from, to);
    }
    std::expected<void, IoError> remove(const fs::path& path) const override { return real_.remove(path); }
    std::expected<EntryKind, IoError> entry_kind(const fs::path& path) const override {
        return real_.entry_kind(path);
    }
    std::expected<void, IoError> remove_empty_folder(const fs::path& path) const override {
        return real_.remove_empty_folder(path);
    }

    std::map<std::string, int> take() {
        std::lock_guard guard(lock_);
        return std::exchange(reads_, {});
    }

  private:
    const FileOps& real_ = system_file_ops();
    mutable std::mutex lock_;
    mutable std::map<std::string, int> reads_;
};

// Read system calls of this process so far, as the kernel counts them.
long read_syscalls() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long value = 0;
    while (io >> name >> value)
        if (name == "syscr:") return value;
    return -1;
}

void copy_fixture(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(kFixtures / from, to, fs::copy_options::overwrite_existing);
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Timing {
    double best = 0, median = 0;
};

template <class F>
Timing time_runs(int runs, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(milliseconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

std::vector<ToolStatus> detection_pass(const App& app, const std::optional<std::string>& key) {
    const Rules rules = rules_snapshot(app);
    std::vector<ToolStatus> list;
    for (auto tool : kToolIds)
        list.push_back(detect_tool(app, rules, key, tool));
    return list;
}

int run(const fs::path& home) {
    NoShell shell;
    SetupOptions options;
    options.memory_key_store = true;
    auto built = setup_app(EnvMap{{"HOME", home.string()}}, shell, options);
    if (!built) {
        std::fprintf(stderr, "setup failed: %s\n", built.error().c_str());
        return 1;
    }
    App& app = **built;
    auto counting = std::make_unique<CountingFileOps>();
    app.file_ops = counting.get();
    app.policy_paths = {(home / "etc/managed-settings.json").string(), (home / "etc/opencode").string(),
                        (home / "etc/kimi.toml").string(), (home / "etc/gemini.json").string()};

    const fs::path h = home;
    const fs::path desktop = h / ".local/share/Claude-3p";
    copy_fixture("cc/settings.realistic.json", h / ".claude/settings.json");
    copy_fixture("cx/config.realistic.toml", h / ".codex/config.toml");
    copy_fixture("oc/opencode.realistic.jsonc", h / ".config/opencode/opencode.jsonc");
    copy_fixture("cd/claude_desktop_config.realistic.json", desktop / "claude_desktop_config.json");
    copy_fixture("cd/configLibrary/_meta.realistic.json", desktop / "configLibrary/_meta.json");
    for (const char* entry : {"3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f", "a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0"})
        copy_fixture(std::string("cd/configLibrary/") + entry + ".realistic.json",
                     desktop / "configLibrary" / (std::string(entry) + ".json"));
    copy_fixture("km/config.realistic.toml", h / ".kimi-code/config.toml");
    copy_fixture("gm/env.realistic.env", h / ".gemini/.env");
    copy_fixture("gm/settings.realistic.json", h / ".gemini/settings.json");
    copy_fixture("wb/models.realistic.json", h / ".codebuddy/models.json");

    // A service model list of the usual size, special models included.
    app.model_cache.set({
        "claude-opus-4-1",
        "claude-opus-4",
        "claude-sonnet-4-5",
        "claude-sonnet-4",
        "claude-haiku-4-5",
        "claude-3-7-sonnet",
        "gpt-5",
        "gpt-5-codex",
        "gpt-5-mini",
        "gpt-4.1",
        "gpt-4o",
        "gpt-4o-mini",
        "gpt-image-1",
        "gpt-4o-audio-preview",
        "text-embedding-3-small",
        "deepseek-chat",
        "deepseek-reasoner",
        "deepseek-ocr",
        "kimi-k2",
        "kimi-k2-turbo-preview",
        "kimi-k2-thinking",
        "gemini-2.5-pro",
        "gemini-2.5-flash",
        "gemini-2.0-flash",
        "o3-mini",
        "qwen3-coder-plus",
    });
    const std::string key = "cv-3f9d2c4e8b1a4e7f9c2d5a6b7c8d9e0f";
    if (!store_key(app.key_cache, *app.credentials, key)) return 1;

    const std::vector<std::pair<std::string, std::string>> connections = {
        {"cc", "claude-sonnet-4-5"}, {"cx", "gpt-5-codex"}, {"oc", "claude-sonnet-4-5"},
        {"cd", "claude-opus-4-1"},   {"km", "kimi-k2"},     {"gm", "gemini-2.5-pro"},
        {"wb", "deepseek-chat"},
    };
    for (const auto& [tool, model] : connections) {
        if (auto done = apply_connection(app, "connect", tool, model, key); !done) {
            std::fprintf(stderr, "connect %s failed\n", tool.c_str());
            return 1;
        }
    }

    // The state the pass sees must be the one described: every writable tool connected, nothing flagged.
    const auto list = detection_pass(app, key);
    for (const auto& status : list) {
        if (is_writable_tool(status.id) && (!status.connected || status.flag || status.outdated)) {
            std::fprintf(stderr, "%s is not connected cleanly\n", status.id.c_str());
            return 1;
        }
    }

    counting->take();
    const long calls_before = read_syscalls();
    const std::size_t allocations_before = g_allocations.load();
    (void)detection_pass(app, key);
    const std::size_t allocations = g_allocations.load() - allocations_before;
    const long read_calls = read_syscalls() - calls_before;
    const auto reads = counting->take();
    int total_reads = 0, most = 0;
    for (const auto& [path, count] : reads) {
        total_reads += count;
        most = std::max(most, count);
    }

    const Timing pass = time_runs(300, [&] { (void)detection_pass(app, key); });
    std::printf("detection pass, 10 tools, 7 connected: best %.3f ms, median %.3f ms (target < 5 ms)\n",
                pass.best, pass.median);
    std::printf("  allocations per pass: %zu\n", allocations);
    std::printf(
        "  whole-file reads through the file seam per pass: %d over %zu files (most of one file: %d)\n",
        total_reads, reads.size(), most);
    std::printf("  read system calls per pass (/proc/self/io syscr): %ld\n", read_calls);
    for (const auto& [path, count] : reads)
        if (count > 1) std::printf("    read %d times: %s\n", count, path.c_str());

    if (!restore_tool(app, "cc")) return 1;
    const Timing cycle = time_runs(50, [&] {
        if (!apply_connection(app, "connect", "cc", "claude-sonnet-4-5", key)) std::abort();
        if (!restore_tool(app, "cc")) std::abort();
    });
    std::printf("connect + restore of Claude Code: best %.3f ms, median %.3f ms\n", cycle.best, cycle.median);
    app.file_ops = &system_file_ops();
    app.runtime->wait_idle();
    return 0;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/detect-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const fs::path home = made;
    int code = run(home);
    fs::remove_all(home);
    return code;
}

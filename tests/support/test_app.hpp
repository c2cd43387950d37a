#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/setup_app.hpp"
#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace calvedo::testing {

// Records what the back end asks of the shell.
class RecordingShell : public ShellBridge {
  public:
    void emit_event(std::string_view name, const Json& payload) override {
        std::lock_guard guard(lock);
        events.emplace_back(std::string(name), payload);
    }
    void open_url(const std::string& url) override {
        std::lock_guard guard(lock);
        opened.push_back(url);
    }
    void restart() override { restarts++; }
    void exit_process(int code) override { exits.push_back(code); }

    std::mutex lock;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> opened;
    int restarts = 0;
    std::vector<int> exits;
};

// A real App built by the real start-up, in a temporary home folder, talking to a fake service and keeping
// its key in memory.
struct TestApp {
    explicit TestApp(FakeService& fake, EnvMap extra_env = {});
    ~TestApp();

    std::string log_text() const;
    std::vector<std::string> log_lines() const;

    TempDir home;
    RecordingShell shell;
    std::unique_ptr<App> app;
};

}  // namespace calvedo::testing

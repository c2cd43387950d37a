#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/setup_app.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/faulty_credential_store.hpp"
#include "support/temp_dir.hpp"

namespace calvedo::testing {

// The environment of a start with its profile at `home`: HOME, and on Windows the application-data folders
// where the Linux build has its XDG folders. (Windows takes the profile itself from SetupOptions::home.)
EnvMap home_environment(const std::string& home);

// Records what the back end asks of the shell.
class RecordingShell : public ShellBridge {
  public:
    void emit_event(std::string_view name, const Json& payload) override {
        std::lock_guard guard(lock);
        events.emplace_back(std::string(name), payload);
    }
    bool open_url(const std::string& url) override {
        std::lock_guard guard(lock);
        opened.push_back(url);
        return opener_accepts;
    }
    void restart() override { restarts++; }
    void exit_process(int code) override { exits.push_back(code); }

    std::mutex lock;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> opened;
    bool opener_accepts = true;
    int restarts = 0;
    std::vector<int> exits;
};

// How the dispatcher settled one invocation.
struct Answer {
    bool ok = false;
    Json value;
    bool answered = true;  // false when no answer came within the wait
};

// "ok <value>", "err <rejection>" or "no answer": one line that shows a whole answer in a failed expectation.
std::string answer_text(const Answer& answer);

// One error report as the fake service received it.
struct SentReport {
    std::string event, kind, code;
    std::string authorization;  // empty when the header was absent
};

// A real App built by the real start-up, in a temporary home folder, talking to a fake service and keeping
// its key in memory.
struct TestApp {
    explicit TestApp(FakeService& fake, EnvMap extra_env = {});
    ~TestApp();

    std::string log_text() const;
    std::vector<std::string> log_lines() const;
    // The log lines after the startup line, each without its time stamp ("INFO key_check result=ok").
    std::vector<std::string> events() const;
    // events() once every task has ended, without the report tasks' own lines: those come in any order.
    std::vector<std::string> operation_events() const;

    // Hands an invocation to the real dispatcher, as the shell does; the future settles with its answer.
    std::future<Answer> send(const std::string& command, Json args = Json::object(), bool bytes = false);
    // send, then wait for the answer (answered false after `wait`).
    Answer call(const std::string& command, Json args = Json::object(),
                std::chrono::milliseconds wait = std::chrono::seconds(30));

    // Replaces the key store with one whose operations tests can make fail.
    FaultyCredentialStore& use_faulty_store(std::optional<std::string> secret = std::nullopt);

    // Waits for every task (reports included), then lists the reports the fake received.
    std::vector<SentReport> reports(FakeService& fake) const;

    TempDir home;
    RecordingShell shell;
    std::unique_ptr<App> app;
};

}  // namespace calvedo::testing

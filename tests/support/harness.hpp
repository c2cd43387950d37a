#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace calvedo::testing {

struct HarnessRun {
    int exit_code = -1;
    std::vector<Json> lines;  // every JSON line printed, in order
    std::string stderr_text;

    // The answer line of request `id` ({"id":…,"ok":…} or {"id":…,"err":…}); null when none was printed.
    Json answer(const Json& id) const;
    std::vector<Json> events(const std::string& name) const;
    std::vector<std::string> opened() const;
};

// Runs build/calvedo-cmd with exactly `env` as its environment and `args` as its options, feeds it the
// request lines, closes its input and waits for it to end.
HarnessRun run_harness(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                       const std::vector<Json>& requests);
// The same with input lines as they are, for lines that are not requests.
HarnessRun run_harness_lines(const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args, const std::vector<std::string>& lines);

// A harness that stays up between requests, so a test can wait for each answer before it sends the next
// one (requests sent together run concurrently, as from the page).
class HarnessSession {
  public:
    HarnessSession(const std::map<std::string, std::string>& env, const std::vector<std::string>& args);
    ~HarnessSession();
    HarnessSession(const HarnessSession&) = delete;
    HarnessSession& operator=(const HarnessSession&) = delete;

    // Sends one request and waits for its answer line ({"id":…,"ok":…} or {"id":…,"err":…}).
    Json call(const std::string& cmd, Json args = Json::object());
    // Sends requests without waiting; their answers arrive through wait_for.
    int send(const std::string& cmd, Json args = Json::object());
    Json wait_for(int id);
    // Closes the input, waits for the harness to end and returns everything it printed.
    HarnessRun finish();

  private:
    bool read_more(int timeout_ms);
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;  // nothing reads err_: the harness writes there only when it fails
    int next_id_ = 1;
    std::string pending_;
    HarnessRun run_;
    std::size_t scanned_ = 0;
};

// The Windows harness that CALVEDO_WINDOWS_HARNESS names (run under wine), or none: the tests' harness is
// then build/calvedo-cmd.
const char* windows_harness();
// How the harness shows a file under the home folder: "~/rel", or "%USERPROFILE%\rel" for the Windows one.
std::string shown_home_path(const std::string& rel);
// How the log names a file under the home folder: "~/rel", or "~\rel" with every "/" a "\" for the Windows one.
std::string logged_home_path(const std::string& rel);
// A path of the test's own (Linux) file system as the harness names it.
std::string harness_path(const std::string& path);

// A request line {"id":…,"cmd":…,"args":…}.
Json request(int id, const std::string& cmd, Json args = Json::object());

}  // namespace calvedo::testing

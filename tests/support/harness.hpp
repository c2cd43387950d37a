#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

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

// A request line {"id":…,"cmd":…,"args":…}.
Json request(int id, const std::string& cmd, Json args = Json::object());

}  // namespace calvedo::testing

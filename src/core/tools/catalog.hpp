#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/doc/file_format.hpp"

namespace calvedo {

struct App;
class ReadCache;

// One planned change: set the key path to the value, or remove the key when there is none.
struct Patch {
    KeyPath path;
    std::optional<Json> value;
    // The value is a list that keeps the elements of others (the tool's, the user's) next to the program's.
    bool shared = false;
    // Planned only because the file has the key: the user may take it away.
    bool conditional = false;
    bool operator==(const Patch&) const = default;
};

// One file of a connection plan, with its changes in the order they are applied and verified.
struct FilePlan {
    std::string path;
    std::vector<Patch> patches;
    FileFormat format = FileFormat::json;
    bool operator==(const FilePlan&) const = default;
};

// What the tool's files must say so that it talks to the service with `key` and `model`. Depends only on its
// inputs, except that WorkBuddy's model file and Claude Desktop's library index are read to keep their
// other entries. Only for the seven writable tools.
std::vector<FilePlan> tool_plan(const App& app, std::string_view tool, const std::string& model,
                                const std::vector<std::string>& offered, const std::string& key,
                                const std::string& origin);
// The same plan, with the two merged files read through `reads`, so a caller that also looks at the tool's
// files reads each of them once.
std::vector<FilePlan> tool_plan(const App& app, std::string_view tool, const std::string& model,
                                const std::vector<std::string>& offered, const std::string& key,
                                const std::string& origin, ReadCache& reads);

}  // namespace calvedo

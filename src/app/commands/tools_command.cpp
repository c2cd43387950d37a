#include "app/commands/commands.hpp"
#include "core/engine/interrupted_operation.hpp"
#include "core/engine/tool_status.hpp"
#include "core/state/app.hpp"

namespace calvedo {

CommandResult tools_command(App& app) {
    // Another process of the program may have stopped in the middle of an operation: what its record still
    // lists is made first, so that the list shows the tools as they stand, not a change half made.
    finish_listed_changes(app);
    Rules rules = rules_snapshot(app);
    // A store that fails counts as no key here: the list is still answered, only nothing is outdated.
    std::optional<std::string> key;
    if (auto stored = read_api_key(app.key_cache, *app.credentials); stored && *stored) key = **stored;
    Json list = Json::array();
    for (auto tool : kToolIds)
        list.push_back(tool_status_to_json(detect_tool(app, rules, key, tool)));
    return list;
}

}  // namespace calvedo

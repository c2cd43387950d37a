#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calvedo {

struct App;
struct Rules;

// The models offered for a tool: the service's cached ids of a known family that the rules do not hide for
// the tool, in model order, each once. Empty until a model list has been fetched in this run.
std::vector<std::string> models_for_tool(const App& app, std::string_view tool);

// The same offer made from a given model list and rules.
std::vector<std::string> models_for_tool(const std::vector<std::string>& ids, const Rules& rules,
                                         std::string_view tool);

}  // namespace calvedo

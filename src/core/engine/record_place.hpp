#pragma once

#include <string_view>

#include "core/engine/record.hpp"

namespace calvedo {

struct App;

// Where the tool's record lies in this app's data folder, and the tool's files it may name: every place the
// tool may keep them (tool_file_places), and the targets the links among them resolve to now.
RecordPlace record_place(const App& app, std::string_view tool);

}  // namespace calvedo

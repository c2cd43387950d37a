#pragma once

#include <string>
#include <vector>

#include "core/engine/restore_engine.hpp"

namespace calvedo {

struct App;

// Moves every connected tool to the new key, keeping each tool's current model, and leaves alone a tool whose
// settings someone else changed behind the program's back. Never fails as a whole: one entry per tool that
// could not be re-keyed.
std::vector<PartialFailure> rewrite_key(App& app, const std::string& key);

}  // namespace calvedo

#pragma once

#include <string>
#include <vector>

namespace calvedo {

// Builds and runs the desktop program; returns only by ending the process. Exit codes: 0 for a normal end,
// a restart and a launch handed over to the running instance; 1 when the program cannot start.
[[noreturn]] void run(const std::vector<std::string>& args);

}  // namespace calvedo

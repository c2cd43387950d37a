#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calvedo {

// The path of the running executable, resolved once at start-up: a restart must start the same program
// even after the working folder or PATH changed.
std::optional<std::string> running_executable_path();

// Runs `body` on a new thread with the given name and stack size and waits for it; false when the system
// gave no such thread.
bool run_on_sized_thread(const std::string& name, std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace calvedo

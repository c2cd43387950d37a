#pragma once

#include <expected>
#include <string>
#include <vector>

namespace calvedo {

// Starts `program` with `arguments` and lets it run on after this process has ended: no shell in between,
// detached from this process's session and streams. The arguments are given as the Windows command line
// carries them (quoted where they need it): Windows joins them with blanks, Linux hands each to the program
// as it is. Fails with a text when the program could not be started.
std::expected<void, std::string> start_detached(const std::string& program,
                                                const std::vector<std::string>& arguments);

// The arguments this process was started with, without the program path.
std::vector<std::string> own_start_arguments();

}  // namespace calvedo

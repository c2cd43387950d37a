#pragma once

#include <filesystem>

namespace calvedo {

// Makes the fatal signals (bad memory access, illegal instruction, arithmetic fault, abort) create the
// folders of `data_dir` and the empty `marker` file before the process dies of the signal as it would
// have without this. Only async-signal-safe calls run in the handler, so the log is not written there.
void install_fatal_signal_marker(const std::filesystem::path& data_dir, const std::filesystem::path& marker);

// Writes the marker and its folders that the last installation prepared, as a fatal signal would; nothing
// before the first one. For the fatal errors that the program notices itself (a failed check, an uncaught
// exception): the marker then goes through the same calls, in the form the system takes for a long path.
void write_fatal_marker();

}  // namespace calvedo

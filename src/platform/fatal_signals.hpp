#pragma once

#include <filesystem>

namespace calvedo {

// Makes the fatal signals (bad memory access, illegal instruction, arithmetic fault, abort) create the
// folders of `data_dir` and the empty `marker` file before the process dies of the signal as it would
// have without this. Only async-signal-safe calls run in the handler, so the log is not written there.
void install_fatal_signal_marker(const std::filesystem::path& data_dir, const std::filesystem::path& marker);

}  // namespace calvedo

#pragma once

#include <cstdint>
#include <string>

namespace calvedo::win {

// Hands `file` (a program or an address) to the shell's "open" verb, with `parameters` as its command line
// when there are any, and waits until the shell has started it. 0 when it started, else the Windows error.
std::uint32_t shell_open(const std::wstring& file, const std::wstring& parameters = {});

}  // namespace calvedo::win

#pragma once

#include <cstdint>

namespace calvedo::testing {

// The most memory the process has held at once so far (its peak resident set), in bytes. Each Linux test
// runs in a process of its own, so there a rise in it shows what one test's work took at its worst; where
// tests share a process, an earlier test's peak can hide a later one's.
std::uint64_t peak_memory_bytes();

}  // namespace calvedo::testing

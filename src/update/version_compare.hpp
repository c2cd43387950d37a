#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace calvedo {

// One part of a dotted version: its decimal digits, one leading "+" allowed. Anything else (an empty part,
// another character, a value above 32 bits) counts as 0.
std::uint32_t parse_version_part(std::string_view part);

// The parts of a dotted version text, split at every ".".
std::vector<std::uint32_t> parse_version(std::string_view text);

// Whether the dotted version text is above the running version: compared part by part, and when one list
// begins the other, the longer is the newer ("1.1.0.0" is newer than "1.1.0", "1.1" is not).
bool is_newer_version(std::string_view version);

}  // namespace calvedo

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// A random version-4 UUID from the operating system's random source, hyphenated lower case.
std::string random_uuid_v4();

// Reads a UUID written hyphenated, as 32 plain digits, in braces or as a urn:uuid: name, in either letter
// case; gives it back hyphenated lower case.
std::optional<std::string> parse_uuid(std::string_view text);

}  // namespace calvedo

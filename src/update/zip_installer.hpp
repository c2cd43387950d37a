#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "update/installer_command.hpp"

namespace calvedo {

struct ExtractedInstaller {
    std::string path;
    PackageKind kind;  // exe or msi
};

// Writes the one installer that a zip package holds into `folder`, under the entry's own name. Refused with
// a text: an archive that is not exactly one entry, a name with a folder part, "..", a drive or stream colon,
// or without an .exe or .msi extension, a link, an encrypted entry, or more than `max_bytes` once unpacked.
std::expected<ExtractedInstaller, std::string> extract_zip_installer(std::string_view package,
                                                                     const std::string& folder,
                                                                     std::uint64_t max_bytes);

}  // namespace calvedo

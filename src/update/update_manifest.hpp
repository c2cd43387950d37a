#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// Where and how the running target's installer is published.
struct ManifestTarget {
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
};

struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    // The entry for the running target: `platforms` under the target and installer kind, then under the
    // target alone, then the manifest's own `url` and `signature`. None when none of them is complete.
    std::optional<ManifestTarget> target;
};

// Reads the manifest text; none when it is not a JSON object with a text `version`.
std::optional<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target,
                                                   std::string_view installer_kind);

}  // namespace calvedo

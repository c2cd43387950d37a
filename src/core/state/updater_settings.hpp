#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/api/http_client.hpp"

namespace calvedo {

// The self-updater's configuration: the compiled-in endpoint and public key, its own HTTP client, and the
// limits that keep a download from holding the program for ever.
struct UpdaterSettings {
    std::string endpoint;  // the update manifest's address
    std::string pubkey;    // standard Base64 of a minisign public-key file
    // Not the shared client: its own user agent, https only, and no key ever set on it.
    std::shared_ptr<HttpClient> http;
    // The whole manifest check, measured after the updater is built.
    std::chrono::milliseconds check_limit{15000};
    // The download has no overall limit (installers are large and lines slow), but one that receives
    // nothing for this long is given up, so that it cannot hold the update lock until the program ends.
    std::chrono::seconds stall_limit{30};
    // A package larger than this is refused, so a server that never stops sending cannot exhaust memory.
    std::uint64_t max_package_bytes = 256ull * 1024 * 1024;
};

}  // namespace calvedo

#pragma once

#include <expected>
#include <string>

#include "update/updater.hpp"

namespace calvedo {

struct App;

// Verifies the package again, writes the very bytes it verified (or the installer they unpack to) into a
// private folder under the data folder and starts the installer in passive mode; then the program ends.
// Returns only when the shell did not end the process, or with signature (the package does not verify)
// or install (an unknown package kind, a package that cannot be unpacked or written, an installer that
// does not start).
std::expected<void, UpdateFailure> install_update_bytes(App& app, const UpdateOffer& offer,
                                                        const std::string& package);

}  // namespace calvedo

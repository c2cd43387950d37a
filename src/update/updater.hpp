#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/updater_settings.hpp"

namespace calvedo {

struct App;

// The updater's user agent: its own name and version.
std::string updater_user_agent();

// Why an update check or install failed; the word is what logs, reports and install_update's rejection carry.
enum class UpdateFailure { check, net, download, signature, install };
std::string_view update_failure_word(UpdateFailure failure);

// A newer version on offer, as the manifest describes it.
struct UpdateOffer {
    std::string version;
    std::string url;
    std::string signature;  // the text of the minisign signature file
    std::string notes;
    std::string pub_date;
};

// The self-updater's check: the manifest under the check limit. An offer when it names a version above the
// running one, none when it does not. Fails with check, net (time-out, no connection) or signature (an
// unusable public key or signature text); an empty public key or endpoint fails before anything is fetched.
// Writes no log line.
std::expected<std::optional<UpdateOffer>, UpdateFailure> check_updater(const App& app);

// Receives the length of each chunk of the package and the package size when the server gave it.
using PackageChunkObserver = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Downloads the offer's package and verifies it as soon as it is complete. Fails with net (time-out,
// stall, no connection), signature, or download (a status outside 2xx, a package above the size cap, any
// other transfer failure). The observer sees no byte of an answer that is not the package.
std::expected<std::string, UpdateFailure> download_package(const App& app, const UpdateOffer& offer,
                                                           const PackageChunkObserver& observer);

// The full minisign check of `package` against the offer's signature and the configured key, including the
// version that the trusted comment names: it must be the offer's. Fails with signature.
std::expected<void, UpdateFailure> verify_package(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                  std::string_view package);

}  // namespace calvedo

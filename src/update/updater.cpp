/*
 * Runs an update in two calls joined by an UpdateOffer. check_updater validates the settings,
 * fetches the manifest and returns an offer holding the package's address and its decoded
 * signature text. download_package takes that offer, gathers the package in memory and passes it
 * to verify_package before handing it out. Nothing is kept between the calls; both read their
 * settings from `app.updater`.
 */
#include "update/updater.hpp"

#include "base/text/unicode.hpp"
#include "core/net/url_host.hpp"
#include "core/product_constants.hpp"
#include "core/rules/rules.hpp"
#include "core/state/app.hpp"
#include "update/minisign.hpp"
#include "update/update_manifest.hpp"

namespace calvedo {

namespace {

bool is_https_url(std::string_view url) {
    const auto parsed = parse_url_host(url);
    return parsed && parsed->scheme == "https";
}

// The key as the setting carries it: Base64 of the whole public-key file.
std::optional<MinisignPublicKey> configured_key(const UpdaterSettings& settings) {
    // A text that is not Base64 and a decoded text that is not a key file give the same answer,
    // none.
    const auto file = decode_base64(settings.pubkey);
    if (!file) return std::nullopt;
    return read_public_key_file(*file);
}

// Building the updater checks its configuration; nothing is fetched with a configuration that could not
// verify what it fetches.
std::expected<void, UpdateFailure> build_updater(const UpdaterSettings& settings) {
    // The order decides the reported kind: a missing endpoint, client or key is `check`, while a
    // key that is present but unreadable is `signature`.
    if (settings.endpoint.empty() || !is_https_url(settings.endpoint) || !settings.http)
        return std::unexpected(UpdateFailure::check);
    if (settings.pubkey.empty()) return std::unexpected(UpdateFailure::check);
    if (!configured_key(settings)) return std::unexpected(UpdateFailure::signature);
    return {};
}

// Network trouble is `net` in every phase; for anything else the caller names the kind that fits
// its own phase.
UpdateFailure transfer_failure(const HttpFailure& failure, UpdateFailure otherwise) {
    return is_network_failure(failure) ? UpdateFailure::net : otherwise;
}

}  // namespace

std::string updater_user_agent() {
    return compiled_brand().name + "Updater/" + kAppVersion;
}

std::string_view update_failure_word(UpdateFailure failure) {
    switch (failure) {
        case UpdateFailure::check:
            return "check";
        case UpdateFailure::net:
            return "net";
        case UpdateFailure::download:
            return "download";
        case UpdateFailure::signature:
            return "signature";
        case UpdateFailure::install:
            return "install";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a word.
    return "check";
}

std::expected<std::optional<UpdateOffer>, UpdateFailure> check_updater(const App& app) {
    const UpdaterSettings& settings = app.updater;
    if (auto built = build_updater(settings); !built) return std::unexpected(built.error());

    HttpRequest request{"GET", settings.endpoint, {{"Accept", "application/json"}}, "", settings.check_limit};
    const auto answer = settings.http->send(request);
    if (!answer) return std::unexpected(transfer_failure(answer.error(), UpdateFailure::check));
    if (answer->status < 200 || answer->status > 299) return std::unexpected(UpdateFailure::check);

    const auto manifest = read_update_manifest(answer->body, kUpdateTarget, kInstallerKind);
    if (!manifest) return std::unexpected(UpdateFailure::check);
    const auto offered = parse_semver(manifest->version);
    const auto running = parse_semver(kAppVersion);
    if (!offered || !running) return std::unexpected(UpdateFailure::check);
    // An equal or older version is a success without an offer. This comes before the target is
    // looked at, so a manifest that names the running version needs neither address nor signature.
    if (compare_semver(*offered, *running) <= 0) return std::nullopt;

    if (!manifest->target || !parse_url_host(manifest->target->url))
        return std::unexpected(UpdateFailure::check);
    // The signature is decoded during the check, so an unusable text is reported before any
    // package is downloaded.
    auto signature = decode_base64(manifest->target->signature);
    if (!signature || !valid_utf8(*signature)) return std::unexpected(UpdateFailure::signature);
    return UpdateOffer{manifest->version, manifest->target->url, std::move(*signature), manifest->notes,
                       manifest->pub_date};
}

std::expected<std::string, UpdateFailure> download_package(const App& app, const UpdateOffer& offer,
                                                           const PackageChunkObserver& observer) {
    const UpdaterSettings& settings = app.updater;
    // This function does not go through build_updater, so it tests the client itself before using
    // it.
    if (!settings.http) return std::unexpected(UpdateFailure::download);
    HttpRequest request{"GET", offer.url, {{"Accept", "application/octet-stream"}}, "", {}};
    // The package is held in memory as a whole, so its size is capped. The manifest's
    // `check_limit` is not used here; a stall limit is set instead.
    request.max_body = settings.max_package_bytes;
    request.stall_limit = settings.stall_limit;
    std::string package;
    const auto answer = settings.http->send_streaming(
        request, [&](std::string_view chunk, std::optional<std::uint64_t> total) {
            package.append(chunk);
            // The observer is called without a test, and an empty std::function would throw, so
            // callers must pass a real one.
            observer(chunk.size(), total);
            return true;
        });
    if (!answer) return std::unexpected(transfer_failure(answer.error(), UpdateFailure::download));
    if (answer->status < 200 || answer->status > 299) return std::unexpected(UpdateFailure::download);
    // Verification needs the complete bytes. On any failure the local package is dropped, so a
    // caller never receives unverified content.
    if (auto verified = verify_package(settings, offer, package); !verified)
        return std::unexpected(verified.error());
    return package;
}

// The key and signature are dereferenced only after both are known to exist. The version
// comparison is by exact text, so "1.2" does not match "1.2.0"; a comment that names no version
// gives an empty optional, which equals no string and therefore fails.
std::expected<void, UpdateFailure> verify_package(const UpdaterSettings& settings, const UpdateOffer& offer,
                                                  std::string_view package) {
    const auto key = configured_key(settings);
    const auto signature = read_signature_file(offer.signature);
    if (!key || !signature || !verify_minisign(package, *signature, *key))
        return std::unexpected(UpdateFailure::signature);
    // The trusted comment binds the signature to one version, so a correctly signed older installer cannot
    // be offered as a newer one.
    if (signed_version(signature->trusted_comment) != offer.version)
        return std::unexpected(UpdateFailure::signature);
    return {};
}

}  // namespace calvedo

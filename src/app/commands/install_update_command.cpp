#include <mutex>

#include "app/commands/commands.hpp"
#include "core/diag/reports.hpp"
#include "core/net/url_host.hpp"
#include "core/state/app.hpp"
#include "update/install_package.hpp"
#include "update/update_progress.hpp"

namespace calvedo {

namespace {

// The phase in which an install failed.
enum class UpdateStage { check, download, install };

std::string_view stage_word(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::check:
            return "check";
        case UpdateStage::download:
            return "download";
        case UpdateStage::install:
            return "install";
    }
    return "install";
}

CommandResult install_failed(App& app, UpdateStage stage, UpdateFailure kind) {
    const std::string word(update_failure_word(kind));
    log_event(*app.logger, LogLevel::error, "update_failed",
              {{"stage", std::string(stage_word(stage))}, {"result", word}});
    queue_report(app, "error", "update", word);
    return std::unexpected(Json(word));
}

bool is_https(std::string_view url) {
    const auto parsed = parse_url_host(url);
    return parsed && parsed->scheme == "https";
}

}  // namespace

std::optional<CommandResult> install_update_command(App& app) {
    // A second install is refused at once rather than queued; it never touches the lock it did not take.
    std::unique_lock install(app.install_lock, std::try_to_lock);
    if (!install.owns_lock()) return install_failed(app, UpdateStage::install, UpdateFailure::install);

    auto checked = check_updater(app);
    if (!checked) return install_failed(app, UpdateStage::check, checked.error());
    if (!*checked) return install_failed(app, UpdateStage::check, UpdateFailure::check);
    const UpdateOffer offer = std::move(**checked);
    if (!parse_semver(offer.version) || !version_allowed(rules_snapshot(app), offer.version))
        return install_failed(app, UpdateStage::check, UpdateFailure::check);
    if (!is_https(offer.url)) return install_failed(app, UpdateStage::download, UpdateFailure::download);

    log_event(*app.logger, LogLevel::info, "update_download_start",
              {{"version", offer.version}, {"bytes", "0"}});
    DownloadProgress progress;
    auto package =
        download_package(app, offer, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            const auto step = progress.on_chunk(length, total, std::chrono::steady_clock::now());
            if (step.log_size)
                log_event(*app.logger, LogLevel::info, "update_download_size",
                          {{"version", offer.version}, {"bytes", std::to_string(*progress.total())}});
            if (step.send_event) emit_update_progress(app, progress.current());
        });
    if (!package) return install_failed(app, UpdateStage::download, package.error());
    log_event(*app.logger, LogLevel::info, "update_download_complete",
              {{"version", offer.version}, {"bytes", std::to_string(package->size())}});

    // Nothing changes a tool file or the stored key while the installer is being started.
    std::lock_guard operation(app.op_lock);
    // The rules may have raised their minimum while the package was downloading.
    if (!version_allowed(rules_snapshot(app), offer.version))
        return install_failed(app, UpdateStage::install, UpdateFailure::check);
    emit_update_progress(app, {UpdateProgress::Stage::install});
    log_event(*app.logger, LogLevel::info, "update_install", {{"version", offer.version}});
    if (auto installed = install_update_bytes(app, offer, *package); !installed)
        return install_failed(app, UpdateStage::install, installed.error());
    return std::nullopt;
}

}  // namespace calvedo

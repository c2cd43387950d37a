#include "update/install_package.hpp"

#include "core/state/app.hpp"
#include "platform/dir_listing.hpp"
#include "platform/environment.hpp"
#include "platform/private_folder.hpp"
#include "platform/process_start.hpp"
#include "update/installer_command.hpp"
#include "update/zip_installer.hpp"

namespace calvedo {

namespace {

std::expected<InstallerCommand, std::string> place_installer(const App& app, const UpdateOffer& offer,
                                                             const std::string& package, PackageKind kind,
                                                             const std::string& folder) {
    std::string installer;
    if (kind == PackageKind::zip) {
        auto extracted = extract_zip_installer(package, folder, app.updater.max_package_bytes);
        if (!extracted) return std::unexpected(extracted.error());
        installer = extracted->path;
        kind = extracted->kind;
    } else {
        auto writer = PrivateFileWriter::create(folder, package_file_name(offer.url, kind));
        if (!writer) return std::unexpected(writer.error());
        if (auto wrote = writer->write(package); !wrote) return std::unexpected(wrote.error());
        if (auto finished = writer->finish(); !finished) return std::unexpected(finished.error());
        installer = writer->path();
    }
    if (kind == PackageKind::msi)
        return msi_installer_command(installer, env_value(read_process_environment(), "SYSTEMROOT"),
                                     app.path_style);
    return exe_installer_command(installer, own_start_arguments());
}

constexpr std::string_view kFolderPrefix = "update-";

std::string_view removal_word(FolderRemoval outcome) {
    switch (outcome) {
        case FolderRemoval::removed:
            return "removed";
        case FolderRemoval::not_a_folder:
            return "not_a_folder";
        case FolderRemoval::not_ours:
            return "not_ours";
        case FolderRemoval::failed:
            return "failed";
    }
    return "failed";
}

// The installers of earlier updates finished long ago; without this their folders would pile up in the data
// folder, one installer per update. Only the program's own folders go: anyone who can write the data folder
// could have put a link of that name there, pointing at folders of the user's that must stay.
void remove_earlier_installers(const App& app) {
    for (const auto& entry : list_dir(app.data_dir, app.path_style)) {
        const auto name = entry.substr(entry.find_last_of("/\\") + 1);
        if (!name.starts_with(kFolderPrefix)) continue;
        const FolderRemoval outcome = remove_own_folder(app.data_dir, name);
        if (outcome != FolderRemoval::removed)
            log_event(*app.logger, LogLevel::error, "update_cleanup",
                      {{"folder", name}, {"result", std::string(removal_word(outcome))}});
    }
}

}  // namespace

std::expected<void, UpdateFailure> install_update_bytes(App& app, const UpdateOffer& offer,
                                                        const std::string& package) {
    if (auto verified = verify_package(app.updater, offer, package); !verified)
        return std::unexpected(verified.error());
    const auto kind = package_kind_of_url(offer.url);
    if (!kind) return std::unexpected(UpdateFailure::install);

    remove_earlier_installers(app);
    auto folder = make_private_folder(app.data_dir, kFolderPrefix);
    if (!folder) return std::unexpected(UpdateFailure::install);
    auto command = place_installer(app, offer, package, *kind, *folder);
    if (!command || !start_detached(command->program, command->arguments)) {
        remove_private_folder(*folder);
        return std::unexpected(UpdateFailure::install);
    }
    if (app.shell != nullptr) {
        app.shell->exit_process(0);
        // A shell that did not end the process still must not leave the old version running beside the
        // installer.
        app.shell->restart();
    }
    return {};
}

}  // namespace calvedo

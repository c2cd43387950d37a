#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_style.hpp"

namespace calvedo {

enum class PackageKind { exe, msi, zip };

// The kind of a package from the extension of its address's path (".exe", ".msi", ".zip" in any letter
// case); the query and the fragment are not part of the path. None for anything else.
std::optional<PackageKind> package_kind_of_url(std::string_view url);

// The kind of an installer file from its name: exe or msi; none for anything else.
std::optional<PackageKind> installer_kind_of_name(std::string_view name);

// A file name for the downloaded package: the last segment of the address's path when it is a plain name
// with the kind's extension, else "installer" with that extension.
std::string package_file_name(std::string_view url, PackageKind kind);

// One argument as the Windows command line needs it to arrive unchanged (the inverse of
// CommandLineToArgvW): in double quotes, inner quotes escaped, backslashes doubled where a quote follows.
std::string quote_windows_argument(std::string_view argument);

// How to start an installer in passive mode so that it starts the program again when it is done.
struct InstallerCommand {
    std::string program;
    std::vector<std::string> arguments;  // as the Windows command line carries them
};

// An .exe installer: "/P", "/UPDATE", then "/R", "/ARGS" and the program's own start arguments, quoted.
InstallerCommand exe_installer_command(const std::string& installer,
                                       const std::vector<std::string>& own_arguments);

// An .msi package through the system's msiexec.exe: "/i", the package (quoted), "/passive",
// "/promptrestart", "AUTOLAUNCHAPP=True".
InstallerCommand msi_installer_command(const std::string& package,
                                       const std::optional<std::string>& system_root, PathStyle style);

// SYSTEMROOT's "System32\msiexec.exe", or the bare "msiexec.exe" without a system folder.
std::string msiexec_path(const std::optional<std::string>& system_root, PathStyle style);

}  // namespace calvedo

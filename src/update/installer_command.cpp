/*
 * Decides from a package's address what kind of installer it is and what to call it on disk, and
 * builds the command that starts it. The address is first reduced to its path and then to the last
 * segment; the kind and the file name both come from that segment, so they agree. The two command
 * builders return arguments already quoted for the Windows command line, which must therefore be
 * joined with blanks and not quoted again. Nothing here touches the disk or starts a process.
 */
#include "update/installer_command.hpp"

#include <algorithm>

namespace calvedo {

namespace {

std::string lower_ascii(std::string_view text) {
    // Works on a copy and changes only A to Z, so the result does not depend on the process
    // locale.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view extension(PackageKind kind) {
    switch (kind) {
        case PackageKind::exe:
            return ".exe";
        case PackageKind::msi:
            return ".msi";
        case PackageKind::zip:
            return ".zip";
    }
    return "";
}

// The path of an address: after the authority, before the query and the fragment. Browsers read "\" as
// "/" in an https address, and so does this.
std::string_view url_path(std::string_view url) {
    url = url.substr(0, url.find('#'));
    url = url.substr(0, url.find('?'));
    const auto scheme_end = url.find(':');
    if (scheme_end == std::string_view::npos) return {};
    url.remove_prefix(scheme_end + 1);
    while (!url.empty() && (url.front() == '/' || url.front() == '\\'))
        url.remove_prefix(1);
    const auto path_start = url.find_first_of("/\\");
    // An address with no path gives nothing, so a host name such as "files.zip" is not taken for a
    // package name.
    return path_start == std::string_view::npos ? std::string_view() : url.substr(path_start);
}

std::string_view last_segment(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool plain_file_name(std::string_view name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    if (name.empty() || name.front() == '.') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

}  // namespace

std::optional<PackageKind> package_kind_of_url(std::string_view url) {
    const std::string name = lower_ascii(last_segment(url_path(url)));
    for (PackageKind kind : {PackageKind::exe, PackageKind::msi, PackageKind::zip})
        if (name.size() > 4 && name.ends_with(extension(kind))) return kind;
    return std::nullopt;
}

std::optional<PackageKind> installer_kind_of_name(std::string_view name) {
    const std::string lower = lower_ascii(name);
    if (lower.size() > 4 && lower.ends_with(".exe")) return PackageKind::exe;
    if (lower.size() > 4 && lower.ends_with(".msi")) return PackageKind::msi;
    return std::nullopt;
}

std::string package_file_name(std::string_view url, PackageKind kind) {
    const std::string_view name = last_segment(url_path(url));
    // The name keeps its letter case. One with a percent escape, such as "my%20app.exe", is not
    // plain and becomes "installer.exe".
    if (plain_file_name(name) && lower_ascii(name).ends_with(extension(kind))) return std::string(name);
    return "installer" + std::string(extension(kind));
}

std::string quote_windows_argument(std::string_view argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    // Backslashes are counted and held back until the next character shows whether they need
    // doubling. One backslash before a quote comes out as three and the quote; a path ending in
    // one backslash ends in two before the closing quote.
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them; then each must be doubled and the quote
        // escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows the last backslashes, so they are doubled too.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

InstallerCommand exe_installer_command(const std::string& installer,
                                       const std::vector<std::string>& own_arguments) {
    // "/ARGS" stays last, because the program's own arguments are appended right behind it.
    InstallerCommand command{installer, {"/P", "/UPDATE", "/R", "/ARGS"}};
    for (const auto& argument : own_arguments)
        command.arguments.push_back(quote_windows_argument(argument));
    return command;
}

InstallerCommand msi_installer_command(const std::string& package,
                                       const std::optional<std::string>& system_root, PathStyle style) {
    // The package lies in the data folder, whose name has a blank in it: unquoted, msiexec would see two
    // arguments.
    return {msiexec_path(system_root, style),
            {"/i", quote_windows_argument(package), "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"}};
}

std::string msiexec_path(const std::optional<std::string>& system_root, PathStyle style) {
    if (!system_root || system_root->empty()) return "msiexec.exe";
    return *system_root + (style == PathStyle::windows ? "\\System32\\msiexec.exe" : "/System32/msiexec.exe");
}

}  // namespace calvedo

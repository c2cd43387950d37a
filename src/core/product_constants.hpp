#pragma once

// Words the service speaks in. The program's home is Windows x86-64; a Linux build keeps the same
// words because the service keys reports, rules and updates by them.
namespace calvedo {

inline constexpr const char* kAppVersion = "1.1.0";
inline constexpr const char* kOsWord = "windows";
inline constexpr const char* kBootOsWord = "win";
inline constexpr const char* kArchWord = "x86_64";
inline constexpr const char* kUpdateTarget = "windows-x86_64";
// The kind of installer this build is published as; the manifest may name one per kind.
inline constexpr const char* kInstallerKind = "nsis";
inline constexpr const char* kDownloadsPlatformKey = "windows-x64";

}  // namespace calvedo

// How a downloaded package becomes a started installer: its kind from the address, its file name, and the
// Windows command line of the exe installer and of msiexec.

#include "update/installer_command.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(InstallerCommand, PackageKindComesFromThePathOfTheAddress) {
    const std::pair<const char*, std::optional<PackageKind>> cases[] = {
        {"https://calvedo-api.io/d/Calvedo_1.2.0_x64-setup.exe", PackageKind::exe},
        {"https://calvedo-api.io/d/Calvedo_1.2.0_x64_en-US.msi", PackageKind::msi},
        {"https://calvedo-api.io/d/Calvedo_1.2.0_x64-setup.nsis.zip", PackageKind::zip},
        {"https://calvedo-api.io/d/SETUP.EXE", PackageKind::exe},
        {"https://calvedo-api.io/d/Setup.Msi?sig=abc#top", PackageKind::msi},
        {"https://calvedo-api.io/d/setup.exe?file=x.zip", PackageKind::exe},
        {"https://calvedo-api.io/d/setup?name=x.exe", std::nullopt},
        {"https://calvedo-api.io/d/setup#x.exe", std::nullopt},
        {"https://calvedo-api.io/d/setup.exe/", std::nullopt},
        {"https://calvedo-api.io/d/setup.dmg", std::nullopt},
        {"https://calvedo-api.io/d/setup.tar.gz", std::nullopt},
        {"https://calvedo-api.io/.exe", std::nullopt},
        {"https://setup.exe", std::nullopt},  // a host, no path
        {"https://calvedo-api.io\\d\\setup.exe", PackageKind::exe},
    };
    for (const auto& [url, kind] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(package_kind_of_url(url), kind);
    }
}

TEST(InstallerCommand, PackageFileNameIsThePlainLastSegmentOrAFixedName) {
    const std::tuple<const char*, PackageKind, const char*> cases[] = {
        {"https://calvedo-api.io/d/Calvedo_1.2.0_x64-setup.exe?x=1", PackageKind::exe,
         "Calvedo_1.2.0_x64-setup.exe"},
        {"https://calvedo-api.io/d/Calvedo%201.2.0.msi", PackageKind::msi, "installer.msi"},
        {"https://calvedo-api.io/d/.hidden.exe", PackageKind::exe, "installer.exe"},
        {"https://calvedo-api.io/d/a;b.exe", PackageKind::exe, "installer.exe"},
        {"https://calvedo-api.io/d/SETUP.EXE", PackageKind::exe, "SETUP.EXE"},
    };
    for (const auto& [url, kind, name] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(package_file_name(url, kind), name);
    }
}

TEST(InstallerCommand, ArgumentsArriveUnchangedThroughTheWindowsCommandLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", R"("")"},
        {"--minimized", R"("--minimized")"},
        {"two words", R"("two words")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(a\b\\c)", R"("a\b\\c")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
    };
    for (const auto& [argument, quoted] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(quote_windows_argument(argument), quoted);
    }
}

TEST(InstallerCommand, ExeInstallerRunsPassivelyAndStartsTheProgramAgain) {
    auto command = exe_installer_command(R"(C:\Users\a\AppData\Local\Calvedo Desktop\update-x\setup.exe)",
                                         {"--minimized", "a b"});
    EXPECT_EQ(command.program, R"(C:\Users\a\AppData\Local\Calvedo Desktop\update-x\setup.exe)");
    EXPECT_EQ(command.arguments,
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", R"("--minimized")", R"("a b")"}));
    EXPECT_EQ(exe_installer_command("setup.exe", {}).arguments,
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
}

TEST(InstallerCommand, MsiPackageRunsThroughTheSystemsMsiexec) {
    const std::string package = R"(C:\Users\a\AppData\Local\Calvedo Desktop\update-x\setup.msi)";
    auto command = msi_installer_command(package, std::string(R"(C:\Windows)"), PathStyle::windows);
    EXPECT_EQ(command.program, R"(C:\Windows\System32\msiexec.exe)");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"/i", "\"" + package + "\"", "/passive",
                                                           "/promptrestart", "AUTOLAUNCHAPP=True"}));

    EXPECT_EQ(msiexec_path(std::nullopt, PathStyle::windows), "msiexec.exe");
    EXPECT_EQ(msiexec_path(std::string(), PathStyle::windows), "msiexec.exe");
    EXPECT_EQ(msiexec_path(std::string(R"(D:\WINNT)"), PathStyle::windows),
              R"(D:\WINNT\System32\msiexec.exe)");
    EXPECT_EQ(msiexec_path(std::string("/opt/win"), PathStyle::posix), "/opt/win/System32/msiexec.exe");
}

}  // namespace
}  // namespace calvedo

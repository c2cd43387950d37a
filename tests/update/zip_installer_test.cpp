// A zip package gives up its one installer and nothing else: no path outside the private folder, no link,
// no encrypted entry, nothing larger than the cap.

#include "update/zip_installer.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace calvedo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::zip_archive;
using testing::ZipEntry;

TEST(ZipInstaller, TheOneInstallerIsWrittenUnderItsOwnNameOwnerOnly) {
    TempDir folder;
    const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(100000, 'x');
    for (const auto& [name, kind] : {std::pair{"Calvedo_1.2.0_x64-setup.exe", PackageKind::exe},
                                     std::pair{"Calvedo_1.2.0_x64_en-US.MSI", PackageKind::msi}}) {
        SCOPED_TRACE(name);
        auto extracted = extract_zip_installer(zip_archive({{name, installer}}), folder.str(), 1 << 20);
        ASSERT_TRUE(extracted.has_value()) << extracted.error();
        EXPECT_EQ(extracted->path, (folder / name).string());
        EXPECT_EQ(extracted->kind, kind);
        EXPECT_EQ(read_text(extracted->path), installer);
#ifndef _WIN32
        // Windows files have no modes; the folder's access rules apply there.
        struct stat info {};
        ASSERT_EQ(::stat(extracted->path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif
    }
}

TEST(ZipInstaller, RefusesWhatCouldEscapeOrHideAnInstaller) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::uint64_t cap = 1 << 20;
    };
    const std::string big(4096, 'a');
    const Case cases[] = {
        {"a parent folder", {{"../evil.exe", "x"}}},
        {"a sub-folder", {{"bin/setup.exe", "x"}}},
        {"a backslash folder", {{"..\\evil.exe", "x"}}},
        {"an absolute path", {{"/tmp/evil.exe", "x"}}},
        {"a drive colon", {{"C:evil.exe", "x"}}},
        {"the parent itself", {{"..", "x"}}},
        {"not an installer", {{"setup.sh", "x"}}},
        {"a nested zip", {{"setup.zip", "x"}}},
        {"two entries", {{"setup.exe", "x"}, {"readme.txt", "y"}}},
        {"no entry", {}},
        {"a link", {{"setup.exe", "/etc/passwd", true}}},
        {"larger than the cap", {{"setup.exe", big}}, 4095},
        // The headers' size is only a claim: the unpacked bytes are what counts against the cap.
        {"more than its headers claim", {{.name = "setup.exe", .content = big, .claimed_size = 100}}, 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        std::filesystem::create_directory(folder / "private");
        auto extracted = extract_zip_installer(zip_archive(c.entries), (folder / "private").string(), c.cap);
        EXPECT_FALSE(extracted.has_value());
        EXPECT_FALSE(std::filesystem::exists(folder / "evil.exe"));
    }
    TempDir folder;
    EXPECT_FALSE(extract_zip_installer("not a zip", folder.str(), 1 << 20).has_value());
    EXPECT_TRUE(extract_zip_installer(zip_archive({{"setup.exe", big}}), folder.str(), 4096).has_value());
}

TEST(ZipInstaller, AnEncryptedEntryIsRefused) {
    std::string package;
    try {
        package = zip_archive({{"setup.exe", "x", false, true}});
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << e.what();
    }
    TempDir folder;
    EXPECT_FALSE(extract_zip_installer(package, folder.str(), 1 << 20).has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "setup.exe"));
}

}  // namespace
}  // namespace calvedo

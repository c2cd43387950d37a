#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/dir_listing.hpp"
#include "platform/file_kind.hpp"
#include "platform/file_ops.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A profile folder with letters outside ASCII: every conversion between the program's UTF-8 text and the
// file system must land in this folder and name it back the same way.
constexpr const char* kNonAsciiFolder = "Jos\xC3\xA9 \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91";

TEST(Utf8Path, NonAsciiNamesReachTheSameFileBothWays) {
    TempDir dir;
    const std::string folder = utf8_from_path(dir.path()) + "/" + kNonAsciiFolder;
    const std::filesystem::path native = path_from_utf8(folder);
    EXPECT_EQ(utf8_from_path(native.filename()), kNonAsciiFolder);
    std::filesystem::create_directories(native);
    write_text(native / "settings.json", "{}");

    const auto listed = list_dir(utf8_from_path(dir.path()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(path_from_utf8(listed[0]).filename(), native.filename());
    EXPECT_EQ(file_info(folder).kind, FileKind::folder);
    EXPECT_EQ(read_text(path_from_utf8(folder + "/settings.json")), "{}");
}

TEST(FileInfo, KindsOfWhatAPathNames) {
    TempDir dir;
    const std::string root = utf8_from_path(dir.path());
    write_text(dir / "file", "x");
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(file_info(root + "/file").kind, FileKind::regular);
    EXPECT_EQ(file_info(root + "/folder").kind, FileKind::folder);
    EXPECT_EQ(file_info(root + "/missing").kind, FileKind::missing);
    EXPECT_EQ(file_info(root + "/file/below").kind, FileKind::missing);
    EXPECT_EQ(file_info("").kind, FileKind::missing);
}

#ifndef _WIN32
// Links are followed; the execute bit is reported where the system has one.
TEST(FileInfo, FollowsLinksAndReportsTheExecuteBit) {
    TempDir dir;
    const std::string root = utf8_from_path(dir.path());
    write_text(dir / "tool", "#!/bin/sh\n");
    std::filesystem::permissions(dir / "tool", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    write_text(dir / "plain", "x");
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_symlink(dir / "folder", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(file_info(root + "/tool").executable);
    EXPECT_FALSE(file_info(root + "/plain").executable);
    EXPECT_EQ(file_info(root + "/link").kind, FileKind::folder);
    EXPECT_EQ(file_info(root + "/dangling").kind, FileKind::missing);
}
#endif

TEST(FileOps, MoveNewRefusesToReplaceAndKeepsBothFiles) {
    TempDir dir;
    const FileOps& ops = system_file_ops();
    write_text(dir / "a", "first");
    write_text(dir / "b", "second");
    auto refused = ops.move_new(dir / "a", dir / "b");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, IoErrorClass::exists);
    EXPECT_EQ(read_text(dir / "a"), "first");
    EXPECT_EQ(read_text(dir / "b"), "second");

    ASSERT_TRUE(ops.move_new(dir / "a", dir / "c").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    EXPECT_EQ(read_text(dir / "c"), "first");
}

// The replacing rename, which the C library's rename does not do on Windows.
TEST(FileOps, RenameReplacesAnExistingTarget) {
    TempDir dir;
    write_text(dir / "new", "new bytes");
    write_text(dir / "target", "old bytes");
    ASSERT_TRUE(system_file_ops().rename(dir / "new", dir / "target").has_value());
    EXPECT_EQ(read_text(dir / "target"), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

}  // namespace
}  // namespace calvedo

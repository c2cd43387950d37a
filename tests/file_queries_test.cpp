/*
 * Checks the file queries and file operations against real entries made in temporary folders, so
 * the answers come from the file system itself. Two ways of looking at a path are kept apart:
 * file_info follows links and reports a dangling one as missing, while entry_kind and
 * remove_empty_folder act on the entry itself. Operations that can fail return either a value or
 * an error whose kind is compared with an IoErrorClass. The tests share no state, since each run
 * builds its own TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
    // Written through the native path and read back at the end through the UTF-8 text, so the two
    // conversions have to agree on one file.
    write_text(native / "settings.json", "{}");

    const auto listed = list_dir(utf8_from_path(dir.path()));
    ASSERT_EQ(listed.size(), 1u);
    // Compared as native file names, which leaves the spelling of the folder part out of the
    // check.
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
    // A path that goes on below a regular file gives a different system error on POSIX (ENOTDIR)
    // than an absent name (ENOENT); both have to come out as missing.
    EXPECT_EQ(file_info(root + "/file/below").kind, FileKind::missing);
    EXPECT_EQ(file_info("").kind, FileKind::missing);
}

#ifndef _WIN32
// Links are followed; the execute bit is reported where the system has one.
TEST(FileInfo, FollowsLinksAndReportsTheExecuteBit) {
    TempDir dir;
    const std::string root = utf8_from_path(dir.path());
    write_text(dir / "tool", "#!/bin/sh\n");
    // The add option keeps the read and write bits; the default would replace them and leave the
    // owner with execute alone.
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
    // The two files hold different texts, so the reads below show that neither was overwritten or
    // moved.
    auto refused = ops.move_new(dir / "a", dir / "b");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, IoErrorClass::exists);
    EXPECT_EQ(read_text(dir / "a"), "first");
    EXPECT_EQ(read_text(dir / "b"), "second");

    // The same source moves once the target name is free, so the refusal above was about the
    // target alone.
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

// The looks and removals that must never follow what an entry leads to: each entry of the table is made in a
// fresh folder beside a folder "elsewhere" with a file in it, which nothing may touch.
struct EntryCase {
    const char* name;
    // Called while entry does not exist yet and elsewhere already holds keep.txt.
    std::function<void(const std::filesystem::path& entry, const std::filesystem::path& elsewhere)> make;
    std::optional<EntryKind> kind;  // none: missing
    bool removable;                 // remove_empty_folder takes it away
};

TEST(FileOps, EntryKindAndEmptyFolderRemovalNeverFollowAnything) {
    namespace fs = std::filesystem;
    const std::vector<EntryCase> cases = {
        {"plain file", [](const fs::path& e, const fs::path&) { write_text(e, "x"); }, EntryKind::file,
         false},
        {"empty folder", [](const fs::path& e, const fs::path&) { fs::create_directory(e); },
         EntryKind::folder, true},
        {"folder with a file in it",
         [](const fs::path& e, const fs::path&) { write_text(e / "notes.txt", "mine"); }, EntryKind::folder,
         false},
        {"folder with an empty folder in it",
         [](const fs::path& e, const fs::path&) { fs::create_directories(e / "inner"); }, EntryKind::folder,
         false},
        {"missing", [](const fs::path&, const fs::path&) {}, std::nullopt, false},
#ifndef _WIN32
        {"link to a folder",
         [](const fs::path& e, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, e); },
         EntryKind::link, false},
        {"link to an empty folder",
         [](const fs::path& e, const fs::path& elsewhere) {
             // An empty target is the telling case: a removal that followed the link would succeed
             // here and take this folder away.
             fs::create_directory(elsewhere / "empty");
             fs::create_directory_symlink(elsewhere / "empty", e);
         },
         EntryKind::link, false},
        {"link to a file",
         [](const fs::path& e, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "keep.txt", e); },
         EntryKind::link, false},
        {"dangling link",
         [](const fs::path& e, const fs::path& elsewhere) { fs::create_symlink(elsewhere / "gone", e); },
         EntryKind::link, false},
        {"named pipe", [](const fs::path& e, const fs::path&) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); },
         EntryKind::other, false},
#endif
    };
    const FileOps& ops = system_file_ops();
    for (const auto& c : cases) {
        for (const bool final_separator : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (final_separator ? " (named with a final separator)" : ""));
            // Made anew for each run, because the removal in the first pass would leave the second
            // one without its empty folder.
            TempDir dir;
            const fs::path elsewhere = dir / "elsewhere";
            write_text(elsewhere / "keep.txt", "not yours");
            const fs::path entry = dir / "entry";
            c.make(entry, elsewhere);
            // Appending an empty name gives "entry/". On POSIX a final separator makes the system
            // resolve a link even in calls that otherwise do not, so both spellings must give the
            // same answers.
            const fs::path named = final_separator ? entry / "" : entry;

            // Asked before the removal, which may take the entry away.
            auto kind = ops.entry_kind(named);
            if (c.kind) {
                ASSERT_TRUE(kind.has_value()) << kind.error().code;
                EXPECT_EQ(*kind, *c.kind);
            } else {
                ASSERT_FALSE(kind.has_value());
                EXPECT_EQ(kind.error().kind, IoErrorClass::not_found);
            }

            auto removed = ops.remove_empty_folder(named);
            EXPECT_EQ(removed.has_value(), c.removable);
            if (!removed) {
                // An entry that is there but is not an empty folder gives other, whether it is a
                // file, a link or a filled folder; not_found is kept for the missing one.
                EXPECT_EQ(removed.error().kind, c.kind ? IoErrorClass::other : IoErrorClass::not_found);
            }
            // symlink_status looks at the link itself; a plain exists would call the dangling link
            // gone. The empty folder has a kind but is removable, so false is expected; the
            // dangling link has a kind and is not removable, so true.
            EXPECT_EQ(fs::exists(fs::symlink_status(entry)), c.kind.has_value() && !c.removable);
            EXPECT_EQ(read_text(elsewhere / "keep.txt"), "not yours");
            // Converted to std::string so that the text is compared, not two pointers.
            EXPECT_EQ(fs::exists(elsewhere / "empty"), c.name == std::string("link to an empty folder"));
        }
    }
}

}  // namespace
}  // namespace calvedo

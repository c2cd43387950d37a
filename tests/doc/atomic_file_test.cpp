/*
 * Exercises replacing, reading and removing a file as a whole, where a change is made only if the
 * file still holds the bytes the caller read earlier. The tests pin the steps of a write: follow
 * links, make folders, create a temporary file beside the target, fill and sync it, compare the
 * target with the expected bytes, rename, and read back. Where a test needs a failure, a short
 * write or another program's interference at one of these steps, it passes a FaultyFileOps, which
 * also counts calls and records the temporary files. Failures are checked by kind (permission,
 * race or io) and by the path they name.
 */
#include "core/doc/atomic_file.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>

#include <gtest/gtest.h>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileOps;
using testing::FileCall;
using testing::names_with_prefix;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

#ifndef _WIN32
// Follows links, as stat does, and drops the file type bits, leaving the permission and special
// bits. If stat fails the test is marked failed and the zeroed struct gives 0.
std::uint32_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// The umask is process-wide; the tests that depend on it set a known one for their duration.
class ScopedUmask {
  public:
    // umask returns the mask it replaces, which is the only simple way to learn it; the destructor
    // puts it back, also when an ASSERT leaves the test early.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};
#endif

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
TEST(WriteAtomic, CreatesMissingFolderChainAndANewFileOnlyItsOwnerCanRead) {
    TempDir dir;
    // Under this mask an ordinary file creation with 0666 would end up as 0644, so the 0600 below
    // must come from the writer itself.
    ScopedUmask mask(022);
    const fs::path target = dir / "a/b/c/settings.json";
    // An expected value of nullopt means the caller found no file; it is not the same as an empty
    // string, which stands for an empty file.
    ASSERT_TRUE(write_atomic(target, std::nullopt, "{}\n"));
    EXPECT_EQ(read_text(target), "{}\n");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_TRUE(names_with_prefix(target.parent_path(), ".desktop-").empty());
}
#endif

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
TEST(WriteAtomic, ReplacingKeepsTheTargetsMode) {
    TempDir dir;
    // A mask that strips all group and other bits: creating with 0664 would leave 0600. The full
    // 0664 can come back only if the mode is set explicitly on the new file.
    ScopedUmask mask(077);
    const fs::path target = dir / "config.toml";
    write_text(target, "old");
    ::chmod(target.c_str(), 0664);
    ASSERT_TRUE(write_atomic(target, std::string("old"), "new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(mode_of(target), 0664u);
}
#endif

TEST(WriteAtomic, EmptyNewBytesGiveAnEmptyFile) {
    TempDir dir;
    const fs::path target = dir / "x";
    write_text(target, "abc");
    // Empty new bytes are a valid content and not a request to delete.
    ASSERT_TRUE(write_atomic(target, std::string("abc"), ""));
    EXPECT_EQ(read_text(target), "");
}

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
TEST(WriteAtomic, LinkStaysALinkAndItsFinalTargetIsReplaced) {
    TempDir dir;
    const fs::path real = dir / "real/settings.json";
    write_text(real, "old");
    fs::create_directories(dir / "links");
    fs::create_symlink(real, dir / "links/hop");
    // Two hops, settings.json to hop to the real file, so following a single link would not be
    // enough.
    fs::create_symlink(dir / "links/hop", dir / "links/settings.json");
    const fs::path link = dir / "links/settings.json";

    FaultyFileOps ops;
    ASSERT_TRUE(write_atomic(link, std::string("old"), "new", ops));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir / "links/hop"));
    EXPECT_EQ(read_text(real), "new");
    // The temporary file must lie beside the real file, not beside the link: a rename works only
    // within one file system. The folder is compared in canonical form because the temporary
    // folder may itself be reached through a link.
    ASSERT_EQ(ops.created().size(), 1u);
    EXPECT_EQ(ops.created()[0].parent_path(), fs::canonical(dir / "real"));
}
#endif

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
// A link whose file does not exist yet (dotfiles kept elsewhere) stays a link: the file is made where it
// points, folders included, and removing the file again leaves the link as it was.
TEST(WriteAtomic, DanglingLinkStaysALinkAndTheFileIsMadeWhereItPoints) {
    struct Case {
        const char* name;
        std::string link_text;  // relative to the link's folder unless absolute
        std::string target;     // where the file must appear, relative to the test folder
    };
    TempDir dir;
    const Case cases[] = {
        {"relative", "../dotfiles/a.toml", "dotfiles/a.toml"},
        {"absolute", (dir / "dotfiles/b.toml").string(), "dotfiles/b.toml"},
        {"into a folder still missing", "../dotfiles/new/c.toml", "dotfiles/new/c.toml"},
        {"through a second link", "hop", "dotfiles/d.toml"},
    };
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "dotfiles");
    // A relative link text is resolved from the folder of the link that holds it, here home. In
    // the last case that has to be done twice, for config-… to hop and for hop to d.toml.
    fs::create_symlink("../dotfiles/d.toml", dir / "home/hop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = dir / "home" / (std::string("config-") + c.name);
        fs::create_symlink(c.link_text, link);
        // A link that leads nowhere counts as an absent file, so nullopt is the right expectation.
        ASSERT_TRUE(write_atomic(link, std::nullopt, "x = 1\n"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(read_text(dir / c.target), "x = 1\n");
        // Removal follows the links in the same way and takes only the file, so the link dangles
        // again as at the start.
        ASSERT_TRUE(remove_if_unchanged(link, "x = 1\n"));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_FALSE(fs::exists(dir / c.target));
    }
}
#endif

TEST(WriteAtomic, TemporaryNameIsPrefixAndSixLettersOrDigitsInTheTargetsFolder) {
    TempDir dir;
    FaultyFileOps ops;
    // Twenty writes to different targets, so that the check on the random part does not rest on
    // one lucky name.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(write_atomic(dir / std::to_string(i), std::nullopt, "x", ops));
    ASSERT_EQ(ops.created().size(), 20u);
    for (const auto& temp : ops.created()) {
        const std::string name = temp.filename().string();
        // Nine characters of ".desktop-" and six random ones.
        ASSERT_EQ(name.size(), 15u) << name;
        EXPECT_TRUE(name.starts_with(".desktop-")) << name;
        for (char c : name.substr(9))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        EXPECT_EQ(temp.parent_path(), dir.path());
    }
    EXPECT_TRUE(names_with_prefix(dir.path(), ".desktop-").empty());
}

// A program killed between creating its temporary file and the rename leaves the file behind; the next write
// into that folder takes it away. Names that only look alike, links and folders, and other folders stay.
TEST(WriteAtomic, TemporaryFilesLeftBehindGoWithTheNextWriteThere) {
    TempDir dir;
    fs::create_directories(dir / "other");
    // Both have the prefix and exactly six letters or digits, the full pattern of a temporary
    // name.
    const std::vector<std::string> left = {".desktop-Ab3xY9", ".desktop-000000"};
    // Each misses the pattern in one way: five characters, seven, a hyphen among the six, text
    // before the prefix. The last is an ordinary file and also the target of the write below.
    std::vector<std::string> kept = {".desktop-Ab3xY", ".desktop-Ab3xY90", ".desktop-Ab-xY9",
                                     "x.desktop-Ab3xY9", "settings.json"};
#ifndef _WIN32
    // Windows names ignore case: there this would be the left-behind file itself.
    kept.push_back(".Desktop-Ab3xY9");
#endif
    for (const auto& name : left)
        write_text(dir / name, "half a file");
    for (const auto& name : kept)
        write_text(dir / name, "not ours");
    write_text(dir / "other/.desktop-Zz9Zz9", "another folder");
    // "Folder" has six letters, so the name fits the pattern and only the kind of the entry keeps
    // it. The same goes for the three links below.
    fs::create_directory(dir / ".desktop-Folder");
#ifndef _WIN32
    // Windows links need a privilege ordinary users lack; the program writes none there.
    fs::create_symlink(dir / "settings.json", dir / ".desktop-Link01");
    fs::create_directory_symlink(dir / "other", dir / ".desktop-LinkD1");
    fs::create_symlink(dir / "gone", dir / ".desktop-Gone01");
#endif

    // The expected bytes are those the loop above put into every kept file.
    ASSERT_TRUE(write_atomic(dir / "settings.json", std::string("not ours"), "{}"));

    // symlink_status looks at the entry itself, so a link left under that name would not pass for
    // a removed file.
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / name))) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / "other/.desktop-Zz9Zz9"));
    EXPECT_TRUE(fs::is_directory(dir / ".desktop-Folder"));
#ifndef _WIN32
    // fs::exists follows links and would call the dangling one absent, hence is_symlink.
    for (const char* link : {".desktop-Link01", ".desktop-LinkD1", ".desktop-Gone01"})
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
#endif
    EXPECT_EQ(read_text(dir / "settings.json"), "{}");
}

// A temporary whose kind cannot be looked at is not taken for ours.
TEST(WriteAtomic, ATemporaryThatCannotBeLookedAtStays) {
    TempDir dir;
    write_text(dir / ".desktop-Ab3xY9", "half a file");
    FaultyFileOps ops;
    // Fails the look at this one path. An unknown kind could be a link or a folder, so the entry
    // must be left alone.
    ops.fail_at(FileCall::entry_kind, dir / ".desktop-Ab3xY9", {IoErrorClass::permission, EACCES});
    remove_stale_temporaries(dir.path(), ops);
    EXPECT_TRUE(fs::exists(dir / ".desktop-Ab3xY9"));
    EXPECT_EQ(ops.count(FileCall::remove), 0);
    // The injected failure is used up; with the kind known, the same file is now removed. That
    // shows it was spared for the failure and not for its name.
    remove_stale_temporaries(dir.path(), ops);
    EXPECT_FALSE(fs::exists(dir / ".desktop-Ab3xY9"));
}

TEST(WriteAtomic, ReadOnlyTargetIsPermissionBeforeAnyTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "locked.json";
    write_text(target, "old");
    // The owner write bit on Posix, the read-only attribute on Windows.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    FaultyFileOps ops;
    auto result = write_atomic(target, std::string("old"), "new", ops);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FileError::permission(target.string()));
    // The refusal has to come from a check up front. On Posix a rename needs write permission on
    // the folder, not on the file it replaces, so without the check a read-only file would be
    // replaced.
    EXPECT_EQ(ops.count(FileCall::create_new), 0);
    EXPECT_EQ(read_text(target), "old");
}

TEST(WriteAtomic, NoFileNameIsIo) {
    // The root path has no last component to write to, so the call fails with io and names the
    // path as given.
    auto result = write_atomic("/", std::nullopt, "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FileError::io("/"));
}

// One injected system failure per row; the target must stay as it was and no temporary file may remain.
struct SeamFailure {
    const char* name;
    FileCall call;
    // Counts from 1 among calls of the same kind, so read_file 1 is the check before the rename
    // and read_file 2 the read-back after it.
    int nth;
    IoError error;
    FileErrorKind kind;
};

// A full disk is io, while a read-only file system is permission. Sharing and lock violations at
// the rename become race, as another program has the file open.
TEST(WriteAtomic, SystemFailuresMapToKindsAndLeaveNothingBehind) {
    const IoError eacces = io_error_from_errno(EACCES);
    const SeamFailure cases[] = {
        {"folder cannot be made", FileCall::create_directories, 1, eacces, FileErrorKind::permission},
        {"folder on a full disk", FileCall::create_directories, 1, io_error_from_errno(ENOSPC),
         FileErrorKind::io},
        {"temp denied", FileCall::create_new, 1, eacces, FileErrorKind::permission},
        {"temp on read-only fs", FileCall::create_new, 1, io_error_from_errno(EROFS),
         FileErrorKind::permission},
        {"temp on a full disk", FileCall::create_new, 1, io_error_from_errno(ENOSPC), FileErrorKind::io},
        {"mode cannot be kept", FileCall::set_mode, 1, io_error_from_errno(EPERM), FileErrorKind::permission},
        {"write fails", FileCall::write, 1, io_error_from_errno(ENOSPC), FileErrorKind::io},
        {"write fails midway", FileCall::write, 2, io_error_from_errno(EIO), FileErrorKind::io},
        {"flush fails", FileCall::sync, 1, io_error_from_errno(EIO), FileErrorKind::io},
        {"rename denied", FileCall::rename, 1, eacces, FileErrorKind::permission},
        {"rename across devices", FileCall::rename, 1, io_error_from_errno(EXDEV), FileErrorKind::io},
        {"rename meets a sharing violation",
         FileCall::rename,
         1,
         {classify_windows_error(32), 32},
         FileErrorKind::race},
        {"rename meets a lock violation",
         FileCall::rename,
         1,
         {classify_windows_error(33), 33},
         FileErrorKind::race},
        {"check read denied", FileCall::read_file, 1, eacces, FileErrorKind::permission},
        {"check read fails", FileCall::read_file, 1, io_error_from_errno(EIO), FileErrorKind::io},
        {"read after rename fails", FileCall::read_file, 2, io_error_from_errno(EIO), FileErrorKind::io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "sub" / "settings.json";
        // Also makes the sub folder. The two folder rows therefore rely on write_atomic asking for
        // the folders even when they exist.
        write_text(target, "old");
        FaultyFileOps ops;
        ops.fail(c.call, c.nth, c.error);
        // With at most two bytes a call, the nine of "new bytes" take five writes; the row that
        // fails the second write does so with two bytes already in the temporary file.
        ops.limit_writes(1, 2);  // several writes, so a failure midway has bytes before it
        auto result = write_atomic(target, std::string("old"), "new bytes", ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().file, target.string());
        EXPECT_TRUE(names_with_prefix(target.parent_path(), ".desktop-").empty());
        // Once the rename is done there is no way back: the call reports an error although the
        // target already holds the new bytes. A caller must not read an error as proof that the
        // old content is still there.
        const bool renamed = c.call == FileCall::read_file && c.nth == 2;
        EXPECT_EQ(read_text(target), renamed ? "new bytes" : "old");
    }
}

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
TEST(WriteAtomic, CheckReadFailureNamesTheResolvedTarget) {
    TempDir dir;
    write_text(dir / "real", "old");
    fs::create_symlink(dir / "real", dir / "link");
    FaultyFileOps ops;
    ops.fail(FileCall::read_file, 1, io_error_from_errno(EACCES));
    auto result = write_atomic(dir / "link", std::string("old"), "new", ops);
    ASSERT_FALSE(result);
    // The error names the file the link leads to, which is where the permission is lacking, and
    // not the link the caller passed.
    EXPECT_EQ(result.error(), FileError::permission(fs::canonical(dir / "real").string()));
}
#endif

TEST(WriteAtomic, ShortAndInterruptedWritesStillWriteEverything) {
    TempDir dir;
    const fs::path target = dir / "f";
    FaultyFileOps ops;
    ops.limit_writes(1, 1);
    // The third write and the one after it are interrupted, which must lead to another try rather
    // than to an error.
    ops.fail(FileCall::write, 3, io_error_from_errno(EINTR), 2);
    ASSERT_TRUE(write_atomic(target, std::nullopt, "0123456789", ops));
    EXPECT_EQ(read_text(target), "0123456789");
    // Two writes bring a byte each, two are interrupted, and eight more bring the rest: 2 + 2 + 8
    // = 12. An interrupted write must not move the position.
    EXPECT_EQ(ops.count(FileCall::write), 12);
}

TEST(WriteAtomic, WriteWithoutProgressIsIo) {
    TempDir dir;
    const fs::path target = dir / "f";
    FaultyFileOps ops;
    // Each write succeeds but takes zero bytes. Without a check for progress the loop would never
    // end.
    ops.limit_writes(1, 0);
    auto result = write_atomic(target, std::nullopt, "abc", ops);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FileError::io(target.string()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(names_with_prefix(dir.path(), ".desktop-").empty());
}

TEST(WriteAtomic, TakenTemporaryNamesAreRetriedThenGivenUp) {
    TempDir dir;
    const fs::path target = dir / "f";
    {
        FaultyFileOps ops;
        // Three names in a row are taken and the fourth is free, hence four calls below.
        ops.fail(FileCall::create_new, 1, io_error_from_errno(EEXIST), 3);
        ASSERT_TRUE(write_atomic(target, std::nullopt, "x", ops));
        EXPECT_EQ(ops.count(FileCall::create_new), 4);
    }
    {
        FaultyFileOps ops;
        // More collisions than the writer puts up with: it must give up with io instead of trying
        // for ever. The file from the block above is still there, so the expected bytes are now
        // "x".
        ops.fail(FileCall::create_new, 1, io_error_from_errno(EEXIST), 1000);
        auto result = write_atomic(target, std::string("x"), "y", ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::io(target.string()));
        EXPECT_EQ(read_text(target), "x");
    }
}

// Another program acts between our read and the rename (or right after it).
TEST(WriteAtomic, ChangesByOthersAreRaces) {
    // One clash with another program. on_disk and expected can differ from the start; meanwhile
    // changes the file during the call.
    struct RaceCase {
        const char* name;
        std::optional<std::string> on_disk;   // before the call
        std::optional<std::string> expected;  // what the caller read
        std::function<void(const fs::path&)> meanwhile;
        // Chooses the moment: false acts before the check that precedes the rename, true between
        // the rename and the read-back.
        bool after_rename;
        // Empty means the target must not exist afterwards; the writer must not bring back a file
        // another program has removed.
        std::optional<std::string> left;  // the target afterwards
    };
    // The inner function keeps its own copy of the bytes, because the parameter is gone by the
    // time it runs.
    const auto put = [](std::string bytes) { return [bytes](const fs::path& p) { write_text(p, bytes); }; };
    // The same-size row replaces "old" with "OLD", which a comparison of lengths alone would miss.
    // In the rows that act after the rename, what is left is the other program's doing and not our
    // bytes.
    const RaceCase cases[] = {
        {"exists though expected absent", std::string("theirs"), std::nullopt, nullptr, false,
         std::string("theirs")},
        {"appeared after our read", std::nullopt, std::nullopt, put("theirs"), false, std::string("theirs")},
        {"vanished after our read", std::string("old"), std::string("old"),
         [](const fs::path& p) { fs::remove(p); }, false, std::nullopt},
        {"changed after our read", std::string("old"), std::string("old"), put("edited"), false,
         std::string("edited")},
        {"changed back to other bytes of the same size", std::string("old"), std::string("old"), put("OLD"),
         false, std::string("OLD")},
#ifndef _WIN32
        // On Windows our handle, open across the rename, keeps other writers out until it is closed.
        {"changed right after the rename", std::string("old"), std::string("old"), put("edited"), true,
         std::string("edited")},
#endif
        {"removed right after the rename", std::string("old"), std::string("old"),
         [](const fs::path& p) { fs::remove(p); }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "settings.json";
        if (c.on_disk) write_text(target, *c.on_disk);
        FaultyFileOps ops;
        // The first row has no action: its file already contradicts the expectation before the
        // call.
        if (c.meanwhile) {
            // Refers to locals of this pass of the loop, which is enough because it runs inside
            // the write_atomic call below.
            auto act = [&] { c.meanwhile(target); };
            if (c.after_rename) {
                ops.after(FileCall::rename, 1, act);
            } else {
                // At the sync the new bytes are already in the temporary file but the target has
                // not been compared yet, so the change falls into the gap the comparison must
                // cover.
                ops.before(FileCall::sync, 1, act);
            }
        }
        auto result = write_atomic(target, c.expected, "ours", ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::race(target.string()));
        if (c.left) {
            EXPECT_EQ(read_text(target), *c.left);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        // A lost race also has to clean up its temporary file.
        EXPECT_TRUE(names_with_prefix(dir.path(), ".desktop-").empty());
    }
}

TEST(ReadFileBytes, AbsentForMissingFilesAndFoldersErrorsOtherwise) {
    TempDir dir;
    write_text(dir / "file", "content");
    auto found = read_file_bytes(dir / "file");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::optional<std::string>("content"));

    // Three ways of being absent: no such file, no such folder, and a path that runs through a
    // plain file, which the system reports with another code (ENOTDIR).
    for (const fs::path& missing : {dir / "none", dir / "no/such/folder", dir / "file/below-a-file"}) {
        SCOPED_TRACE(missing.string());
        auto result = read_file_bytes(missing);
        // Absence is a success without a value. Callers can pass that empty optional on as the
        // expectation of write_atomic.
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
    }

    // A folder at the path itself is an error, unlike a missing one: something is there, but it
    // has no bytes to read.
    auto folder = read_file_bytes(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), FileError::io(dir.path().string()));

    FaultyFileOps ops;
    // Both failures are set up in advance, the first for the next read and the second for the one
    // after, so the order of the two calls below matters.
    ops.fail(FileCall::read_file, 1, io_error_from_errno(EACCES));
    ops.fail(FileCall::read_file, 2, {classify_windows_error(32), 32});
    EXPECT_EQ(read_file_bytes(dir / "file", ops).error(), FileError::permission((dir / "file").string()));
    EXPECT_EQ(read_file_bytes(dir / "file", ops).error(), FileError::race((dir / "file").string()));
}

TEST(RemoveIfUnchanged, RemovesOnlyTheBytesItExpects) {
    TempDir dir;
    const fs::path target = dir / "f";
    write_text(target, "mine");
    // Differing bytes mean someone else changed the file since it was read, so it stays and the
    // answer is race.
    auto changed = remove_if_unchanged(target, "other");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), FileError::race(target.string()));
    EXPECT_EQ(read_text(target), "mine");

    ASSERT_TRUE(remove_if_unchanged(target, "mine"));
    EXPECT_FALSE(fs::exists(target));

    // An already missing file is a race too and not a success: the bytes the caller expects are no
    // longer there.
    auto missing = remove_if_unchanged(target, "mine");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FileError::race(target.string()));
}

#ifndef _WIN32
// Posix permission bits and symbolic links; Windows has the read-only attribute and no links here.
TEST(RemoveIfUnchanged, DeletesTheLinksFinalTargetAndReportsDeleteFailures) {
    TempDir dir;
    write_text(dir / "real", "mine");
    fs::create_symlink(dir / "real", dir / "link");
    // The file goes and the link stays, now dangling, which a later write can fill again.
    ASSERT_TRUE(remove_if_unchanged(dir / "link", "mine"));
    EXPECT_FALSE(fs::exists(dir / "real"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    write_text(dir / "kept", "mine");
    FaultyFileOps ops;
    // The bytes match here, so the call gets as far as the delete itself; its failure must be
    // reported and leave the content as it was.
    ops.fail(FileCall::remove, 1, io_error_from_errno(EACCES));
    auto denied = remove_if_unchanged(dir / "kept", "mine", ops);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), FileError::permission((dir / "kept").string()));
    EXPECT_EQ(read_text(dir / "kept"), "mine");
}
#endif

// Checks the mapping in two stages: a system code to a class, with one table per platform, and a
// class to the kind of error that callers see.
TEST(FileErrorFromIo, ClassesAndPlatformTables) {
    struct Row {
        IoErrorClass from_errno;
        int errno_code;
    };
    const Row errno_rows[] = {
        {IoErrorClass::not_found, ENOENT},
        {IoErrorClass::not_found, ENOTDIR},
        {IoErrorClass::permission, EACCES},
        {IoErrorClass::permission, EPERM},
        {IoErrorClass::permission, EROFS},
        {IoErrorClass::exists, EEXIST},
        {IoErrorClass::interrupted, EINTR},
        {IoErrorClass::other, EIO},
        // errno 32 and 33 are EPIPE and EDOM here, not the Windows sharing and lock violations.
        {IoErrorClass::other, 32},
        {IoErrorClass::other, 33},
    };
    for (const auto& row : errno_rows)
        EXPECT_EQ(classify_errno(row.errno_code), row.from_errno) << row.errno_code;

    // Codes 32 and 33 mean sharing here but other in the errno table, so a code has to go through
    // the classifier of its own platform.
    const std::pair<std::uint32_t, IoErrorClass> windows_rows[] = {
        {2, IoErrorClass::not_found},   {3, IoErrorClass::not_found},      {15, IoErrorClass::not_found},
        {53, IoErrorClass::not_found},  {67, IoErrorClass::not_found},     {5, IoErrorClass::permission},
        {19, IoErrorClass::permission}, {10013, IoErrorClass::permission}, {32, IoErrorClass::sharing},
        {33, IoErrorClass::sharing},    {80, IoErrorClass::exists},        {183, IoErrorClass::exists},
        {1, IoErrorClass::other},       {112, IoErrorClass::other},
    };
    for (const auto& [code, cls] : windows_rows)
        EXPECT_EQ(classify_windows_error(code), cls) << code;

    // Only permission and sharing have a kind of their own. not_found ends as io here, so
    // read_file_bytes has to single out a missing file before this mapping; exists becomes io when
    // the tries for a temporary name run out.
    const std::pair<IoErrorClass, FileErrorKind> kinds[] = {
        {IoErrorClass::permission, FileErrorKind::permission}, {IoErrorClass::sharing, FileErrorKind::race},
        {IoErrorClass::not_found, FileErrorKind::io},          {IoErrorClass::exists, FileErrorKind::io},
        {IoErrorClass::interrupted, FileErrorKind::io},        {IoErrorClass::other, FileErrorKind::io},
    };
    for (const auto& [cls, kind] : kinds) {
        // The code is 0 in each row, so the kind must follow from the class alone.
        const FileError error = file_error_from_io("/p/q", IoError{cls, 0});
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(error.file, "/p/q");
    }
}

}  // namespace
}  // namespace calvedo

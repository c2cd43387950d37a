#include "core/doc/read_cache.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;
using testing::TempDir;
using testing::write_text;

TEST(ReadCache, EachFileIsReadOnceWhateverIsAskedOfIt) {
    TempDir dir;
    write_text(dir / "a.json", "{\"x\": 1}");
    FaultyFileOps ops;
    ReadCache reads(ops);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reads.bytes(dir / "a.json").has_value());
        ASSERT_NE(reads.open(dir / "a.json", FileFormat::json), nullptr);
        EXPECT_FALSE(reads.parsed(dir / "a.json", FileFormat::toml).has_value());
        EXPECT_EQ(reads.open(dir / "missing.json", FileFormat::json), nullptr);
    }
    EXPECT_EQ(ops.count(FileCall::read_file), 2);
    // The same parse is handed out again, not made again.
    EXPECT_EQ(reads.open(dir / "a.json", FileFormat::json), reads.open(dir / "a.json", FileFormat::json));
    EXPECT_EQ(get_value(*reads.open(dir / "a.json", FileFormat::json), {"x"}), Json(1));
}

TEST(ReadCache, MissingUnreadableAndDamagedFiles) {
    TempDir dir;
    write_text(dir / "broken.json", "{\n[");
    write_text(dir / "locked.json", "{}");
    FaultyFileOps ops;
    ops.fail_reads_of(dir / "locked.json", IoError{IoErrorClass::permission, EACCES});
    ReadCache reads(ops);

    // Missing: no bytes, parses as empty text, does not open.
    const auto& missing = reads.bytes(dir / "none.json");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(reads.parsed(dir / "none.json", FileFormat::json).has_value());
    EXPECT_EQ(reads.open(dir / "none.json", FileFormat::json), nullptr);

    // Unreadable: the failure, kept for every later question.
    const auto& locked = reads.bytes(dir / "locked.json");
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().kind, FileErrorKind::permission);
    EXPECT_EQ(reads.open(dir / "locked.json", FileFormat::json), nullptr);

    // Damaged: the parse failure with its line.
    const auto& broken = reads.parsed(dir / "broken.json", FileFormat::json);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), DocError::parse(2));
    EXPECT_EQ(reads.open(dir / "broken.json", FileFormat::json), nullptr);
}

}  // namespace
}  // namespace calvedo

#include "core/engine/record.hpp"

#include <cerrno>

#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "base/ids/uuid.hpp"
#include "core/engine/record_format.hpp"
#include "platform/utf8_path.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileOps;
using testing::FileCall;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

Record sample_record() {
    Field url{{"env", "ANTHROPIC_BASE_URL"}, std::nullopt, std::string("f1"), {{"env"}}};
    Field model{
        {"model"}, Json::parse("{\"name\":\"\u00e9/x\",\"n\":1.0,\"c\":\"\\u0001\"}"), std::nullopt, {}};
    FileRecord settings{"/home/u/.claude/settings.json",
                        FileFormat::json,
                        true,
                        fs::path("/data/backups/cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
                        "abc123",
                        {url, model}};
    FileRecord env{"C:\\Users\\u\\.gemini\\.env", FileFormat::env, false, std::nullopt, "", {}};
    return Record{"cc", "claude-x", {settings, env}};
}

constexpr std::string_view kSampleText = R"({
  "tool": "cc",
  "model": "claude-x",
  "files": [
    {
      "path": "/home/u/.claude/settings.json",
      "format": "json",
      "existed": true,
      "backup": "/data/backups/cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427",
      "after": "abc123",
      "fields": [
        {
          "path": [
            "env",
            "ANTHROPIC_BASE_URL"
          ],
          "before": null,
          "ours": "f1",
          "created_parents": [
            [
              "env"
            ]
          ]
        },
        {
          "path": [
            "model"
          ],
          "before": {
            "name": "é/x",
            "n": 1.0,
            "c": "\u0001"
          },
          "ours": null,
          "created_parents": []
        }
      ]
    },
    {
      "path": "C:\\Users\\u\\.gemini\\.env",
      "format": "env",
      "existed": false,
      "backup": null,
      "after": "",
      "fields": []
    }
  ]
})";

TEST(RecordFormat, WrittenByteForByte) {
    auto text = record_to_text(sample_record());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, kSampleText);
}

TEST(RecordFormat, ReadsBackWhatItWrites) {
    auto record = record_from_text(kSampleText);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->tool, "cc");
    ASSERT_EQ(record->files.size(), 2u);
    const FileRecord& settings = record->files[0];
    EXPECT_EQ(settings.backup, fs::path("/data/backups/cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427"));
    ASSERT_EQ(settings.fields.size(), 2u);
    EXPECT_FALSE(settings.fields[0].before);
    EXPECT_EQ(settings.fields[0].created_parents, std::vector<KeyPath>{{"env"}});
    ASSERT_TRUE(settings.fields[1].before);
    EXPECT_TRUE((*settings.fields[1].before)["n"].is_number_float());
    EXPECT_FALSE(settings.fields[1].ours);
    EXPECT_EQ(record->files[1].format, FileFormat::env);
    EXPECT_EQ(record->files[1].path, fs::path("C:\\Users\\u\\.gemini\\.env"));
    EXPECT_EQ(record_to_text(*record), std::optional<std::string>(kSampleText));
}

TEST(RecordFormat, StrictReading) {
    const std::string base =
        R"({"tool":"cc","model":"m","files":[{"path":"/p","format":"json","existed":true,"backup":null,)"
        R"("after":"","fields":[{"path":["a"],"before":null,"ours":null,"created_parents":[]}]}]})";
    ASSERT_TRUE(record_from_text(base));
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = base;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"white space around", " \n\t" + base + "\r\n ", true},
        {"unknown members ignored", replaced(R"("created_parents")", R"("note":{"x":[1]},"created_parents")"),
         true},
        {"backup absent", replaced(R"("backup":null,)", ""), true},
        {"before and ours absent", replaced(R"("before":null,"ours":null,)", ""), true},
        {"before any value", replaced(R"("before":null)", R"("before":[{"k":1.5}])"), true},
        {"strings of backup and ours", replaced(R"("backup":null)", R"("backup":"/b")"), true},
        {"empty file", "", false},
        {"blank file", " \n ", false},
        {"after missing", replaced(R"("after":"",)", ""), false},
        {"tool missing", replaced(R"("tool":"cc",)", ""), false},
        {"model missing", replaced(R"("model":"m",)", ""), false},
        {"files missing", R"({"tool":"cc","model":"m"})", false},
        {"fields missing",
         replaced(R"(,"fields":[{"path":["a"],"before":null,"ours":null,"created_parents":[]}])", ""), false},
        {"field path missing", replaced(R"("path":["a"],)", ""), false},
        {"created_parents missing", replaced(R"(,"created_parents":[])", ""), false},
        {"existed missing", replaced(R"("existed":true,)", ""), false},
        {"format unknown", replaced(R"("json")", R"("yaml")"), false},
        {"format in capitals", replaced(R"("json")", R"("JSON")"), false},
        {"tool a number", replaced(R"("tool":"cc")", R"("tool":1)"), false},
        {"existed a string", replaced(R"("existed":true)", R"("existed":"true")"), false},
        {"backup a number", replaced(R"("backup":null)", R"("backup":5)"), false},
        {"ours a number", replaced(R"("ours":null)", R"("ours":5)"), false},
        {"after null", replaced(R"("after":"")", R"("after":null)"), false},
        {"key path with a number", replaced(R"(["a"])", R"(["a",1])"), false},
        {"created parent not a path", replaced(R"("created_parents":[])", R"("created_parents":["a"])"),
         false},
        {"files an object", R"({"tool":"cc","model":"m","files":{}})", false},
        {"root an array", "[" + base + "]", false},
        {"duplicate at the root", replaced(R"("tool":"cc")", R"("tool":"cc","tool":"cc")"), false},
        {"duplicate in a field", replaced(R"("ours":null)", R"("ours":null,"ours":"x")"), false},
        {"duplicate inside a recorded value", replaced(R"("before":null)", R"("before":{"a":1,"a":1})"),
         false},
        {"same name in sibling objects", replaced(R"("before":null)", R"("before":[{"a":1},{"a":2}])"), true},
        {"128 levels", replaced(R"("before":null)", R"("before":)" + nested(123)), true},
        {"129 levels", replaced(R"("before":null)", R"("before":)" + nested(124)), false},
        {"pathological depth", replaced(R"("before":null)", R"("before":)" + nested(100000)), false},
        {"trailing text", base + "x", false},
        {"two values", base + base, false},
        {"comment", "// r\n" + base, false},
        {"byte-order mark", "\xEF\xBB\xBF" + base, false},
        {"NUL and text after it", base + std::string(1, '\0') + "anything", false},
        {"NUL alone after it", base + std::string(1, '\0'), false},
        {"invalid UTF-8", replaced(R"("m")", "\"\xC3\x28\""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_from_text(c.text).has_value(), c.valid) << c.name;
}

// A pending change keeps what it alters of the recorded values; a record of an earlier build has no such
// member, and one that has it must have it whole.
TEST(RecordFormat, ChangeValues) {
    Record record = sample_record();
    record.pending = PendingOperation{"restore", std::nullopt, {}, std::nullopt, true};
    PendingFileChange change{"/home/u/.claude/settings.json", "e", "r",
                             std::vector<std::string>{"x"},   {},  std::nullopt};
    change.format = FileFormat::toml;
    change.values = std::vector<ValueChange>{{{"env", "A"}, "w", std::nullopt, {}, {}},
                                             {{"list"}, std::nullopt, "n", {"g1"}, {"a1", "a2"}}};
    record.pending->changes.push_back(change);
    const auto text = record_to_text(record);
    ASSERT_TRUE(text);
    ASSERT_EQ(record_from_text(*text), record);

    const Json written = Json::parse(*text);
    const auto edited = [&](const std::function<void(Json&)>& edit) {
        Json copy = written;
        edit(copy["pending"]["changes"][0]);
        return record_from_text(copy.dump());
    };
    auto earlier = edited([](Json& c) {
        c.erase("values");
        c.erase("format");
    });
    ASSERT_TRUE(earlier);
    EXPECT_FALSE(earlier->pending->changes[0].values);
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
    };
    const Case invalid[] = {
        {"values without format", [](Json& c) { c.erase("format"); }},
        {"format unknown", [](Json& c) { c["format"] = "yaml"; }},
        {"values an object", [](Json& c) { c["values"] = Json::object(); }},
        {"empty path", [](Json& c) { c["values"][0]["path"] = Json::array(); }},
        {"was a number", [](Json& c) { c["values"][0]["was"] = 1; }},
        {"gone not a list", [](Json& c) { c["values"][1]["gone"] = "g1"; }},
    };
    for (const auto& c : invalid)
        EXPECT_FALSE(edited(c.edit)) << c.name;
}

// Linux names are bytes and Windows names UTF-16 units: on each, a name that is no Unicode text.
fs::path not_unicode_path(std::string_view folder) {
#ifdef _WIN32
    return fs::path(std::string(folder)) / std::wstring(1, L'\xD800');
#else
    return fs::path(std::string(folder)) / "\xFF.json";
#endif
}

TEST(RecordFormat, PathsThatAreNotUnicodeCannotBeWritten) {
    Record record = sample_record();
    record.files[0].path = not_unicode_path("/home/u");
    EXPECT_FALSE(record_to_text(record));
    record = sample_record();
    record.files[0].backup = not_unicode_path("/b");
    EXPECT_FALSE(record_to_text(record));
}

// What the reader would refuse or read differently is never written: the tool could not be restored.
TEST(RecordFormat, OnlyWhatReadsBackAsItselfIsWritten) {
    const auto nested = [](int levels) {
        Json value = Json::array();
        for (int i = 1; i < levels; ++i)
            value = Json::array({value});
        return value;
    };
    struct Case {
        const char* name;
        Json before;
        bool written;
    };
    const Case cases[] = {
        {"deepest value that still loads", nested(123), true},
        {"one level deeper", nested(124), false},
        {"infinity", Json(std::numeric_limits<double>::infinity()), false},
        {"infinity inside", Json::object({{"a", Json::array({1, -std::numeric_limits<double>::infinity()})}}),
         false},
        {"largest double", Json(std::numeric_limits<double>::max()), true},
        {"negative zero", Json(-0.0), true},
    };
    for (const auto& c : cases) {
        Record record = sample_record();
        record.files[0].fields[0].before = c.before;
        const auto text = record_to_text(record);
        EXPECT_EQ(text.has_value(), c.written) << c.name;
        if (text) {
            EXPECT_EQ(record_from_text(*text), std::optional<Record>(record)) << c.name;
        }
    }
}

TEST(Record, PathsAndBackupNames) {
    EXPECT_EQ(record_path("/data", "cx"), fs::path("/data/records/cx.json"));
    const std::string name = backup_file_name("cc", 0);
    ASSERT_EQ(name.size(), 5u + 36u);
    EXPECT_TRUE(name.starts_with("cc-0-"));
    EXPECT_EQ(parse_uuid(name.substr(5)), name.substr(5));
    EXPECT_EQ(name[5 + 14], '4');
    EXPECT_NE(backup_file_name("cc", 0), name);
    const fs::path backup = backup_path("/data", "km", 12);
    EXPECT_EQ(backup.parent_path(), fs::path("/data/backups"));
    EXPECT_TRUE(backup.filename().string().starts_with("km-12-"));
}

// The sample's files, with its backups in `data`'s "backups" folder.
RecordPlace sample_place(const fs::path& data) {
    return {data, "cc", {"/home/u/.claude/settings.json", "C:\\Users\\u\\.gemini\\.env"}};
}
const std::string kSampleBackup = "cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427";

std::string sample_text_in(const fs::path& data) {
    std::string text(kSampleText);
    const std::string from = "/data/backups/";
    const std::string folder = Json(utf8_from_path(data / "backups")).dump();  // quoted, escaped
    text.replace(text.find(from), from.size(), folder.substr(1, folder.size() - 2) + "/");
    return text;
}

TEST(Record, WriteLoadAndDelete) {
    TempDir dir;
    const fs::path data = dir / "deep/data folder";
    auto none = load_record(sample_place(data));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    Record record = sample_record();
    const fs::path backup = data / "backups" / kSampleBackup;
    write_text(backup, "old bytes");
    record.files[0].backup = backup;
    ASSERT_TRUE(write_record(data, record));
    const std::string text = read_text(record_path(data, "cc"));
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text, record_to_text(record));

    auto loaded = load_record(sample_place(data));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(record_to_text(**loaded), text);

    // A second write replaces the first whole.
    record.model = "other";
    ASSERT_TRUE(write_record(data, record));
    EXPECT_EQ(load_record(sample_place(data))->value().model, "other");

    record.files[1].backup = data / "backups/missing";  // already gone: ignored
    delete_record(data, record);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(record_path(data, "cc")));
    delete_record(data, record);  // nothing left to delete: still quiet
}

TEST(Record, UnknownMembersAreDroppedByTheNextWrite) {
    TempDir dir;
    std::string text = sample_text_in(dir.path());
    text.insert(text.find(R"("ours": "f1")"), R"("note": "mine", )");
    write_text(record_path(dir.path(), "cc"), text);
    auto loaded = load_record(sample_place(dir.path()));
    ASSERT_TRUE(loaded && loaded->has_value());
    ASSERT_TRUE(write_record(dir.path(), **loaded));
    EXPECT_EQ(read_text(record_path(dir.path(), "cc")), sample_text_in(dir.path()));
}

// A record is outside input: a hand edit must not turn it into a way to write or delete anything but the
// tool's own files and the program's backups of them.
struct HostileRecord {
    const char* name;
    std::function<void(Record&, const fs::path& data)> edit;
};

void PrintTo(const HostileRecord& c, std::ostream* out) {
    *out << c.name;
}

struct RecordBounds : ::testing::TestWithParam<HostileRecord> {};

TEST_P(RecordBounds, ARecordNamingAnythingElseIsNoRecord) {
    TempDir dir;
    const fs::path data = dir.path();
    Record record = sample_record();
    record.files[0].backup = data / "backups" / kSampleBackup;
    record.files[0].created_folders = {"/home/u/.claude"};
    record.pending = PendingOperation{"connect", std::nullopt, {}, std::nullopt, true};
    record.pending->changes.push_back({"/home/u/.claude/settings.json",
                                       std::nullopt,
                                       "h",
                                       std::vector<std::string>{"x"},
                                       {},
                                       std::nullopt});
    record.pending->previous = RecordedConnection{"m", {record.files[0]}};
    ASSERT_TRUE(record_within(record, sample_place(data))) << "the untouched record must pass";
    GetParam().edit(record, data);
    EXPECT_FALSE(record_within(record, sample_place(data)));
    write_text(record_path(data, "cc"), record_to_text(record).value());
    auto loaded = load_record(sample_place(data));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), FileError::record());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordBounds,
    ::testing::Values(
        HostileRecord{"another_tools_name",
                      [](Record& r, const fs::path&) { r.tool = "../../../../precious"; }},
        HostileRecord{"a_file_that_is_not_the_tools",
                      [](Record& r, const fs::path&) { r.files[1].path = "/home/u/precious.json"; }},
        HostileRecord{"a_path_climbing_out_of_the_tools_folder",
                      [](Record& r, const fs::path&) {
                          r.files[0].path = "/home/u/.claude/../.config/autostart/evil.desktop";
                      }},
        HostileRecord{"a_backup_outside_the_backups",
                      [](Record& r, const fs::path&) { r.files[0].backup = "/home/u/diary.txt"; }},
        HostileRecord{"a_backup_of_another_tool",
                      [](Record& r, const fs::path& data) {
                          r.files[0].backup = data / "backups/wb-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427";
                      }},
        HostileRecord{
            "a_backup_in_a_folder_below_the_backups",
            [](Record& r, const fs::path& data) { r.files[0].backup = data / "backups/x" / kSampleBackup; }},
        HostileRecord{"a_created_folder_not_above_its_file",
                      [](Record& r, const fs::path&) { r.files[0].created_folders = {"/home/u/Documents"}; }},
        HostileRecord{"a_pending_change_of_another_file",
                      [](Record& r, const fs::path&) {
                          r.pending->changes[0].path = "/home/u/.config/autostart/evil.desktop";
                      }},
        HostileRecord{
            "a_pending_change_from_a_file_of_the_user",
            [](Record& r, const fs::path&) { r.pending->changes[0].from_backup = "/home/u/diary.txt"; }},
        HostileRecord{"a_previous_record_naming_another_file",
                      [](Record& r, const fs::path&) {
                          r.pending->previous->files[0].path = "/home/u/precious.json";
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Record, BackupNames) {
    EXPECT_TRUE(is_backup_name("cc", "cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427"));
    EXPECT_TRUE(is_backup_name("km", "km-12-1b4e28ba-2fa1-41d2-883f-0016d3cca427"));
    for (const char* name :
         {"cc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427x", "cc--1b4e28ba-2fa1-41d2-883f-0016d3cca427",
          "cc-0-1B4E28BA-2fa1-41d2-883f-0016d3cca427", "ccc-0-1b4e28ba-2fa1-41d2-883f-0016d3cca427",
          "cc-0-..", "cc-0-", ".desktop-AbC123", "cc"})
        EXPECT_FALSE(is_backup_name("cc", name)) << name;
}

TEST(Record, Failures) {
    TempDir dir;
    const fs::path file = record_path(dir.path(), "cc");

    write_text(file, "{}");
    auto invalid = load_record(sample_place(dir.path()));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), FileError::record());

    {
        FaultyFileOps ops;
        ops.fail(FileCall::read_file, 1, io_error_from_errno(EACCES));
        auto denied = load_record(sample_place(dir.path()), ops);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error(), FileError::permission(file.string()));
    }
    {
        FaultyFileOps ops;
        ops.fail(FileCall::create_directories, 1, io_error_from_errno(EROFS));
        auto result = write_record(dir / "new", sample_record(), ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::permission(record_path(dir / "new", "cc").string()));
    }
    {
        FaultyFileOps ops;
        ops.fail(FileCall::read_file, 1, io_error_from_errno(EIO));
        auto result = write_record(dir.path(), sample_record(), ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::io(file.string()));
        EXPECT_EQ(read_text(file), "{}");
    }
    {
        // Another writer slips in between our read of the old record and the replacement.
        FaultyFileOps ops;
        ops.before(FileCall::sync, 1, [&] { write_text(file, "{\"theirs\":1}"); });
        auto result = write_record(dir.path(), sample_record(), ops);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::race(file.string()));
        EXPECT_EQ(read_text(file), "{\"theirs\":1}");
    }
    {
        Record bad = sample_record();
        bad.files[0].path = not_unicode_path("/");
        auto result = write_record(dir.path(), bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FileError::record());
        EXPECT_EQ(read_text(file), "{\"theirs\":1}");
    }
    {
        // A backup that cannot be deleted does not keep the record file.
        Record record = sample_record();
        record.files[0].backup = dir / "b";
        write_text(dir / "b", "x");
        FaultyFileOps ops;
        ops.fail(FileCall::remove, 2, io_error_from_errno(EACCES));
        delete_record(dir.path(), record, ops);
        EXPECT_TRUE(fs::exists(dir / "b"));
        EXPECT_FALSE(fs::exists(file));
    }
}

}  // namespace
}  // namespace calvedo

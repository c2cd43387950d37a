#include "core/engine/restore_engine.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/engine/tool_status.hpp"
#include "engine/engine_env.hpp"
#include "engine/tool_file_checks.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {
namespace {

using testing::native_text;
using testing::shown_path;

namespace fs = std::filesystem;
using namespace calvedo::testing;

struct RestoreEngineTest : ::testing::Test {
    EngineEnv env;
    App& app = env.app;
    FaultyFileOps ops;

    std::string read(const std::string& file) const { return read_text(file); }
    void write(const std::string& file, const std::string& text) const { write_text(file, text); }
    std::string data_rel() const { return fs::relative(env.data(), env.home()).generic_string(); }
    std::string rel(const std::string& file) const { return fs::relative(file, env.home()).generic_string(); }

    // Edits one value of a tool file the way another program would: through its own write.
    void edit(const std::string& file, FileFormat format, const KeyPath& key,
              const std::optional<Json>& value) {
        auto doc = env.document(file, format);
        if (value) {
            ASSERT_TRUE(set_value(doc, key, *value));
        } else {
            remove_value(doc, key);
        }
        write(file, render_document(doc));
    }

    // The whole JSON value of a strict JSON text.
    static Json whole(const std::string& text) {
        std::string_view body = text;
        if (body.starts_with(kBom)) body.remove_prefix(kBom.size());
        return Json::parse(body, nullptr, false);
    }

    std::optional<ToolFlag> flag(std::string_view tool) {
        return inspect_tool(app, tool, app.data_dir, rules_snapshot(app)).flag;
    }
};

// ---------------------------------------------------------------------------------------------------------
// A value someone else changed after the connect stays, and is listed; the tool shows drift, except where the
// program itself rewrites the key between connects: there the value goes back while the program's other
// values are still in place.

struct HandEdit {
    const char* tool;
    std::size_t file;  // position in the plan
    KeyPath key;
    bool updatable;
};

void PrintTo(const HandEdit& c, std::ostream* out) {
    *out << c.tool << " " << Json(c.key).dump();
}

struct RestoreAfterHandEdit : ::testing::TestWithParam<HandEdit> {
    EngineEnv env;
};

TEST_P(RestoreAfterHandEdit, KeepsAndListsOtherPeoplesValues) {
    const auto& c = GetParam();
    App& app = env.app;
    install_tool_fixture(app, c.tool, "realistic");
    const auto plan = env.plan(c.tool, model_for(c.tool));
    std::vector<std::optional<std::string>> originals;
    for (const auto& file : plan)
        originals.push_back(read_if_exists(file.path));
    ASSERT_TRUE(env.connect(c.tool));

    const FilePlan& edited = plan[c.file];
    auto doc = env.document(edited.path, edited.format);
    ASSERT_TRUE(set_value(doc, c.key, Json("by-hand")));
    write_text(edited.path, render_document(doc));
    EXPECT_EQ(inspect_tool(app, c.tool, app.data_dir, rules_snapshot(app)).flag,
              c.updatable ? std::nullopt : std::optional(ToolFlag::drift));
    const auto record = env.record(c.tool);
    ASSERT_TRUE(record);

    auto kept = restore_tool(app, c.tool);
    ASSERT_TRUE(kept);
    std::string dotted;
    for (const auto& key : c.key)
        dotted += (dotted.empty() ? "" : ".") + key;
    EXPECT_EQ(*kept, c.updatable ? std::vector<std::string>{}
                                 : std::vector<std::string>{edited.path + " \u2192 " + dotted});
    EXPECT_FALSE(env.record_text(c.tool));
    // Every backup goes with the record, the one of the file whose value was kept too: no copy of the user's
    // file outlives the connection that made it.
    EXPECT_EQ(env.backups(), std::vector<std::string>{});

    // Every other planned key holds what it held before the connect.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        auto was = parse_document(plan[i].format, originals[i]);
        auto now = env.document(plan[i].path, plan[i].format);
        for (const auto& patch : plan[i].patches) {
            SCOPED_TRACE(Json(patch.path).dump());
            auto value = get_value(now, patch.path);
            if (i == c.file && patch.path == c.key && !c.updatable) {
                EXPECT_EQ(value, Json("by-hand"));
                continue;
            }
            auto before = get_value(*was, patch.path);
            ASSERT_EQ(value.has_value(), before.has_value());
            if (value) {
                EXPECT_TRUE(values_equal(*value, *before)) << value->dump();
            }
        }
        // A file untouched since the connect gets its backup back, byte for byte.
        if (i != c.file) {
            EXPECT_EQ(read_if_exists(plan[i].path), originals[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, RestoreAfterHandEdit,
    ::testing::Values(HandEdit{"cc", 0, {"env", "ANTHROPIC_AUTH_TOKEN"}, false},
                      HandEdit{"cx", 0, {"model_providers", "calvedo", "base_url"}, false},
                      HandEdit{"cx", 0, {"model"}, true}, HandEdit{"oc", 0, {"model"}, true},
                      HandEdit{"cd", 0, {"inferenceModels"}, true},
                      HandEdit{"cd", 0, {"inferenceGatewayBaseUrl"}, false},
                      HandEdit{"cd", 1, {"entries"}, true}, HandEdit{"km", 0, {"default_model"}, true},
                      HandEdit{"gm", 0, {"GOOGLE_GEMINI_BASE_URL"}, false},
                      HandEdit{"gm", 1, {"model", "name"}, true}, HandEdit{"wb", 0, {"models"}, false}),
    [](const auto& info) {
        std::string name = info.param.tool;
        for (const auto& key : info.param.key)
            name += "_" + key;
        return name;
    });

// The user's own WorkBuddy entry had the id of an offered model, so the connect replaced it with the
// program's. After a hand edit the restore keeps the list, and lists it; the user's entry comes back with the
// user's own key, and no backup outlives the record, for the restore of one tool and for the key removal's
// restore of all.
TEST_F(RestoreEngineTest, AKeptListGivesTheUsersEntryBackAndLeavesNoBackup) {
    const std::string users_key = "sk-9f8e7d6c5b4a39281706f5e4d3c2b1a0";
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "restore_all" : "restore");
        install_tool_fixture(app, "wb", "realistic");
        const std::string file = env.path("wb");
        const std::string original = read(file);
        ASSERT_NE(original.find(users_key), std::string::npos);
        ASSERT_TRUE(env.connect("wb", "deepseek-chat"));
        ASSERT_EQ(read(file).find(users_key), std::string::npos);
        auto models = env.value(file, FileFormat::json, {"models"});
        ASSERT_TRUE(models);
        models->push_back(Json::object({{"id", "my-own-model"}}));
        edit(file, FileFormat::json, {"models"}, *models);
        const auto backup = env.record("wb")->files[0].backup;
        ASSERT_TRUE(backup);

        std::vector<std::string> kept;
        if (all) {
            RestoreAllResult result = restore_all_tools(app);
            EXPECT_TRUE(result.failed.empty());
            kept = result.kept;
            EXPECT_EQ(kept, std::vector<std::string>{shown_path("~/.codebuddy/models.json \u2192 models")});
        } else {
            auto restored = restore_tool(app, "wb");
            ASSERT_TRUE(restored);
            EXPECT_EQ(*restored, std::vector<std::string>{file + " \u2192 models"});
        }
        EXPECT_FALSE(env.record_text("wb"));
        EXPECT_NE(read(file).find(users_key), std::string::npos);
        EXPECT_FALSE(fs::exists(*backup));
        EXPECT_EQ(env.backups(), std::vector<std::string>{});
    }
}

TEST_F(RestoreEngineTest, RestoreAllListsKeptEntriesInDisplayForm) {
    install_tool_fixture(app, "cc", "realistic");
    ASSERT_TRUE(env.connect("cc"));
    edit(env.path("cc"), FileFormat::json, {"env", "ANTHROPIC_BASE_URL"}, Json("https://proxy.example.com"));
    RestoreAllResult result = restore_all_tools(app);
    EXPECT_EQ(result.kept,
              std::vector<std::string>{shown_path("~/.claude/settings.json \u2192 env.ANTHROPIC_BASE_URL")});
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(env.log_of("restore_all"), std::vector<std::string>{"INFO restore_all result=ok"});
}

TEST_F(RestoreEngineTest, TheToolsOwnLaterAdditionsSurvive) {
    install_tool_fixture(app, "cc", "realistic");
    const std::string original = read(env.path("cc"));
    ASSERT_TRUE(env.connect("cc"));
    edit(env.path("cc"), FileFormat::json, {"theme"}, Json("dark"));
    edit(env.path("cc"), FileFormat::json, {"env", "MY_TOOL_FLAG"}, Json("1"));
    ASSERT_TRUE(restore_tool(app, "cc"));
    Json expected = whole(original);
    expected["theme"] = "dark";
    expected["env"]["MY_TOOL_FLAG"] = "1";
    EXPECT_TRUE(values_equal(whole(read(env.path("cc"))), expected)) << read(env.path("cc"));
}

// Something added inside an entry the program created, then a model change: the entry as the user left it is
// theirs to have back (without the program's key), as any value of the program's that the user changed.
TEST_F(RestoreEngineTest, AdditionsInsideTheProgramsOwnEntryComeBackWithoutTheKey) {
    const std::string brand = app.brand->id;
    struct Case {
        const char* tool;
        FileFormat format;
        KeyPath entry;
        std::string other_model;
    };
    const Case cases[] = {
        {"oc", FileFormat::json, {"provider", brand}, "kimi-k3"},
        {"km", FileFormat::toml, {"providers", brand}, "deepseek-chat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        install_tool_fixture(app, c.tool, "realistic");
        ASSERT_TRUE(env.connect(c.tool));
        KeyPath inside = c.entry;
        inside.push_back("my_note");
        edit(env.path(c.tool), c.format, inside, Json("mine"));
        ASSERT_TRUE(env.connect(c.tool, c.other_model, kKey, "update_models"));
        ASSERT_FALSE(get_value(env.document(env.path(c.tool), c.format), inside).has_value());
        auto kept = restore_tool(app, c.tool);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->empty());
        const std::string restored = read(env.path(c.tool));
        EXPECT_EQ(restored.find(kKey), std::string::npos) << restored;
        EXPECT_EQ(get_value(env.document(env.path(c.tool), c.format), inside), Json("mine")) << restored;
        // Nor does the record ever hold the key: the hand-edited entry lay there between the two connects.
        ASSERT_FALSE(env.record_text(c.tool));
    }
}

// A file the connect created: once the program's members and the containers it made are gone, whatever the
// user put there keeps the file alive; with nothing of the user's left, it is deleted. A file that was there
// before, empty, is never deleted.
struct CreatedFileCase {
    const char* name;
    const char* tool;
    std::function<std::string(const std::string&)>
        user_edit;                        // the connected text → the text the user leaves
    std::optional<std::string> expected;  // none: deleted
    bool found_empty = false;             // the file was there before the connect, empty
};

void PrintTo(const CreatedFileCase& c, std::ostream* out) {
    *out << c.name;
}

struct RestoreCreatedFile : ::testing::TestWithParam<CreatedFileCase> {
    EngineEnv env;
};

TEST_P(RestoreCreatedFile, DeletedOnlyWhenNothingOfTheUsersIsLeft) {
    const auto& c = GetParam();
    const std::string file = env.path(c.tool);
    if (c.found_empty) write_text(file, "");
    ASSERT_TRUE(env.connect(c.tool));
    write_text(file, c.user_edit(read_text(file)));
    auto kept = restore_tool(env.app, c.tool);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{});
    EXPECT_EQ(read_if_exists(file), c.expected);
    EXPECT_FALSE(env.record_text(c.tool));
}

std::string insert_after_first_brace(const std::string& text, const std::string& insert) {
    auto at = text.find('{');
    return text.substr(0, at + 1) + insert + text.substr(at + 1);
}

// Codex's model picked by hand: the program rewrites that key itself, so a restore puts it back with the
// rest.
std::string codex_model_by_hand(const std::string& text) {
    const auto at = text.find("\nmodel = \"") + 10;
    return text.substr(0, at) + "my-own-model" + text.substr(text.find('"', at));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreCreatedFile,
    ::testing::Values(
        CreatedFileCase{
            "json_member_of_the_users", "cc",
            [](const std::string& t) { return insert_after_first_brace(t, "\n  \"theme\": \"dark\","); },
            "{\n  \"theme\": \"dark\"\n}\n"},
        CreatedFileCase{"json_comment_only", "cc", [](const std::string& t) { return "// keep me\n" + t; },
                        "// keep me\n{}\n"},
        CreatedFileCase{"json_block_comment_only", "cc",
                        [](const std::string& t) { return "/* keep me */\n" + t; }, "/* keep me */\n{}\n"},
        CreatedFileCase{"toml_found_empty_model_by_hand", "cx", codex_model_by_hand, "", true},
        CreatedFileCase{"json_reformatted_only", "cc", [](const std::string& t) { return t + "\n\n"; },
                        std::nullopt},
        CreatedFileCase{"toml_comment", "cx", [](const std::string& t) { return "# mine\n" + t; },
                        "# mine\n"},
        CreatedFileCase{"toml_reformatted_only", "cx", [](const std::string& t) { return "\n" + t; },
                        std::nullopt},
        CreatedFileCase{"env_line_of_the_users", "gm", [](const std::string& t) { return t + "MY_VAR=1\n"; },
                        "MY_VAR=1\n"},
        CreatedFileCase{"env_blank_lines_only", "gm", [](const std::string& t) { return "\n" + t + "  \n"; },
                        std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Codex's model is one of the keys the program rewrites itself: a hand-made model goes back with the rest
// while another value of the program's is still in place, and is kept only once the user changed them all.
TEST_F(RestoreEngineTest, CodexModelChangedByHand) {
    install_tool_fixture(app, "cx", "realistic");
    const std::string file = env.path("cx");
    auto original = parse_document(FileFormat::toml, read(file));
    ASSERT_TRUE(original);

    ASSERT_TRUE(env.connect("cx"));
    edit(file, FileFormat::toml, {"model"}, Json("gpt-by-hand"));
    auto kept = restore_tool(app, "cx");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{});
    EXPECT_EQ(env.value(file, FileFormat::toml, {"model"}), get_value(*original, {"model"}));

    ASSERT_TRUE(env.connect("cx"));
    edit(file, FileFormat::toml, {"model"}, Json("gpt-by-hand"));
    edit(file, FileFormat::toml, {"model_provider"}, Json("mine"));
    const std::vector<std::string> others = {"supports_websockets",
                                             "requires_openai_auth",
                                             "experimental_bearer_token",
                                             "wire_api",
                                             "base_url",
                                             "name"};
    for (const auto& key : others)
        edit(file, FileFormat::toml, {"model_providers", "calvedo", key}, Json("mine"));
    kept = restore_tool(app, "cx");
    ASSERT_TRUE(kept);
    // Last recorded key first.
    std::vector<std::string> expected;
    for (const auto& key : others)
        expected.push_back(file + " \u2192 model_providers.calvedo." + key);
    expected.push_back(file + " \u2192 model");
    expected.push_back(file + " \u2192 model_provider");
    EXPECT_EQ(*kept, expected);
    EXPECT_EQ(env.value(file, FileFormat::toml, {"model"}), Json("gpt-by-hand"));
    // A removal that nobody undid is still reverted.
    EXPECT_EQ(env.value(file, FileFormat::toml, {"review_model"}), get_value(*original, {"review_model"}));
}

TEST_F(RestoreEngineTest, FileDeletedByHandIsSkipped) {
    install_tool_fixture(app, "gm", "realistic");
    const std::string env_file = read(env.path("gm", 0));
    ASSERT_TRUE(env.connect("gm"));
    fs::remove(env.path("gm", 1));
    auto kept = restore_tool(app, "gm");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(env.path("gm", 1)));
    EXPECT_EQ(read(env.path("gm", 0)), env_file);
    EXPECT_FALSE(env.record_text("gm"));
    EXPECT_EQ(env.backups(), std::vector<std::string>{});
}

// The user renamed OpenCode's opencode.json to opencode.jsonc after the connect: the program's values moved
// out of the restore's reach with the file, and the restore lists them as kept instead of answering that
// nothing was kept. The renamed file stays as the user has it; the backup goes with the record.
TEST_F(RestoreEngineTest, ValuesInARenamedFileAreListedAsKept) {
    const std::string json = env.path("oc");
    ASSERT_TRUE(json.ends_with(native_text("/opencode.json")));
    const std::string jsonc = json + "c";
    const std::string original = "{\n  \"theme\": \"tokyonight\"\n}\n";
    write(json, original);
    ASSERT_TRUE(env.connect("oc"));
    const auto backup = env.record("oc")->files[0].backup;
    ASSERT_TRUE(backup);
    fs::rename(json, jsonc);
    const std::string renamed = read(jsonc);

    auto kept = restore_tool(app, "oc");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (std::vector<std::string>{jsonc + " \u2192 provider.calvedo", jsonc + " \u2192 model"}));
    EXPECT_FALSE(env.record_text("oc"));
    EXPECT_EQ(read(jsonc), renamed);
    EXPECT_FALSE(fs::exists(json));
    EXPECT_FALSE(fs::exists(*backup));

    // A renamed file that no longer holds the program's values lists nothing.
    ASSERT_TRUE(env.connect("oc"));  // into opencode.jsonc now, which exists
    fs::rename(jsonc, json);
    write(json, "{}");
    kept = restore_tool(app, "oc");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{});
    EXPECT_EQ(env.backups(), std::vector<std::string>{});
}

TEST_F(RestoreEngineTest, BackupDeletedByHandRestoresKeyByKey) {
    install_tool_fixture(app, "cc", "realistic");
    const std::string original = read(env.path("cc"));
    ASSERT_TRUE(env.connect("cc"));
    auto record = env.record("cc");
    ASSERT_TRUE(record && record->files[0].backup);
    fs::remove(*record->files[0].backup);
    auto kept = restore_tool(app, "cc");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{});
    EXPECT_TRUE(values_equal(whole(read(env.path("cc"))), whole(original))) << read(env.path("cc"));
    EXPECT_FALSE(env.record_text("cc"));
}

// Any failure before the commit leaves every file as it is and the record in place, so the restore can be
// tried again.
TEST_F(RestoreEngineTest, UnparsableFileFailsAndWritesNothing) {
    install_tool_fixture(app, "gm", "realistic");
    ASSERT_TRUE(env.connect("gm"));
    write(env.path("gm", 1), "{\n  \"model\": {\n    \"name\": \"x\",,\n");
    const FileTree before = file_tree(env.home());
    auto result = restore_tool(app, "gm");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, FileError::parse(env.path("gm", 1), 3));
    EXPECT_EQ(result.error().file, shown_path("~/.gemini/settings.json"));
    EXPECT_EQ(changed_paths(before, file_tree(env.home())), std::vector<std::string>{});
    EXPECT_EQ(env.log_of("config_file").size(), 4u);  // two for the connect, two for the restore
    EXPECT_EQ(env.log_of("config_file")[2],
              native_text("INFO config_file operation=restore tool=gm file=~/.gemini/.env"));
    EXPECT_EQ(env.log_of("config_file")[3],
              native_text("INFO config_file operation=restore tool=gm file=~/.gemini/settings.json"));
    EXPECT_EQ(
        env.log_of("restore"),
        std::vector<std::string>{"ERROR restore tool=gm model=gemini-4-neon result=failed problem=parse " +
                                 native_text("file=~/.gemini/settings.json line=3")});
    ASSERT_TRUE(env.fake.wait_for("/api/desktop/report", 1));
    Json report = Json::parse(env.fake.requests_to("/api/desktop/report")[0].body);
    EXPECT_EQ(report["kind"], "restore");
    EXPECT_EQ(report["code"], "gm:parse");
}

// Reading a tool file or its backup fails: nothing is written, the record stays.
TEST_F(RestoreEngineTest, ReadFailuresWriteNothing) {
    install_tool_fixture(app, "gm", "realistic");
    ASSERT_TRUE(env.connect("gm"));
    auto record = env.record("gm");
    ASSERT_TRUE(record && record->files[1].backup);
    const FileTree connected = file_tree(env.home());
    struct Case {
        fs::path file;
        IoError error;
        FileError expected;
    };
    const Case cases[] = {
        {env.path("gm", 1), {IoErrorClass::permission, EACCES}, FileError::permission(env.path("gm", 1))},
        {*record->files[1].backup,
         {IoErrorClass::other, EIO},
         FileError::io(utf8_from_path(*record->files[1].backup))},
        {record_path(env.data(), "gm"),
         {IoErrorClass::sharing, 32},
         FileError::race(utf8_from_path(record_path(env.data(), "gm")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        FaultyFileOps faulty;
        faulty.fail_at(FileCall::read_file, c.file, c.error);
        auto result = restore_from_record(record_place(app, "gm"), faulty);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(changed_paths(connected, file_tree(env.home())), std::vector<std::string>{});
    }
}

// Undoing a failed restore brings back files it had already deleted.
TEST_F(RestoreEngineTest, CommitFailureRecreatesFilesAlreadyDeleted) {
    ASSERT_TRUE(env.connect("cd"));  // three files created
    const FileTree connected = file_tree(env.home());
    app.file_ops = &ops;
    ops.fail_at(FileCall::remove, env.path("cd", 0), {IoErrorClass::permission, EACCES});
    auto result = restore_tool(app, "cd");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, FileError::permission(env.path("cd", 0)));
    EXPECT_EQ(changed_paths(connected, file_tree(env.home())), std::vector<std::string>{});
}

// A restore that works key by key renders the file in its own style: the mark and CR LF stay.
TEST_F(RestoreEngineTest, KeyByKeyRestoreKeepsMarkAndCrLf) {
    install_tool_fixture(app, "cc", "crlf-bom");
    const std::string original = read(env.path("cc"));
    ASSERT_TRUE(env.connect("cc"));
    edit(env.path("cc"), FileFormat::json, {"theme"}, Json("dark"));
    ASSERT_TRUE(restore_tool(app, "cc"));
    const std::string restored = read(env.path("cc"));
    expect_line_style_kept(original, restored);
    Json expected = whole(original);
    expected["theme"] = "dark";
    EXPECT_TRUE(values_equal(whole(restored), expected)) << restored;
}

TEST_F(RestoreEngineTest, ContainerThatIsNoLongerAnObjectIsAShapeProblem) {
    install_tool_fixture(app, "cc", "realistic");
    ASSERT_TRUE(env.connect("cc"));
    edit(env.path("cc"), FileFormat::json, {"env"}, Json("gone"));
    const FileTree before = file_tree(env.home());
    auto result = restore_tool(app, "cc");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, FileError::parse(env.path("cc"), 0));
    EXPECT_EQ(problem_code(result.error()), "shape");
    EXPECT_EQ(changed_paths(before, file_tree(env.home())), std::vector<std::string>{});
}

TEST_F(RestoreEngineTest, CommitFailurePutsBackWhatWasWrittenAndKeepsTheRecord) {
    install_tool_fixture(app, "gm", "realistic");
    const FileTree original = file_tree(env.home());
    ASSERT_TRUE(env.connect("gm"));
    const FileTree connected = file_tree(env.home());
    app.file_ops = &ops;
    ops.fail_at(FileCall::rename, env.path("gm", 1), {IoErrorClass::sharing, 32});
    auto result = restore_tool(app, "gm");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, FileError::race(env.path("gm", 1)));
    EXPECT_EQ(changed_paths(connected, file_tree(env.home())), std::vector<std::string>{});
    app.file_ops = &system_file_ops();
    ASSERT_TRUE(restore_tool(app, "gm"));
    EXPECT_EQ(changed_paths(original, file_tree(env.home())), std::vector<std::string>{});
}

// The record first, with the changes still to make, so that a crash on the way leaves what the next start
// needs to finish the restore; then the tool files; the record and the backups last.
TEST_F(RestoreEngineTest, RecordThenToolFilesThenBackupsThenRecord) {
    install_tool_fixture(app, "gm", "realistic");
    ASSERT_TRUE(env.connect("cx"));  // created: deleted by the restore
    ASSERT_TRUE(env.connect("gm"));
    app.file_ops = &ops;
    ASSERT_TRUE(restore_tool(app, "gm"));
    ASSERT_TRUE(restore_tool(app, "cx"));
    EXPECT_EQ(effects(ops, env.home()), (std::vector<std::string>{
                                            "write " + data_rel() + "/records/gm.json",
                                            "write .gemini/.env",
                                            "write .gemini/settings.json",
                                            "delete " + data_rel() + "/records/gm.json",
                                            "delete " + data_rel() + "/backups/gm-0-*",
                                            "delete " + data_rel() + "/backups/gm-1-*",
                                            "write " + data_rel() + "/records/cx.json",
                                            "delete .codex/config.toml",
                                            "delete " + data_rel() + "/records/cx.json",
                                        }));
    EXPECT_EQ(env.log_of("restore"),
              (std::vector<std::string>{"INFO restore tool=gm model=gemini-4-neon result=ok",
                                        "INFO restore tool=cx model=gpt-6.2-sol result=ok"}));
}

// The release before this one wrote records without the members this one adds (the keys' fingerprints, the
// lists it shares, the lines it writes only where the user had them, the folders it made): such a record
// still gives every tool its files back.
TEST_F(RestoreEngineTest, ARecordOfTheReleaseBeforeStillRestores) {
    for (auto tool : kWritableToolIds) {
        SCOPED_TRACE(tool);
        install_tool_fixture(app, tool, "realistic");
        const FileTree original = file_tree(env.home());
        ASSERT_TRUE(env.connect(tool));
        Json record = Json::parse(*env.record_text(tool));
        record.erase("keys");
        for (auto& file : record["files"]) {
            file.erase("created_folders");
            for (auto& field : file["fields"]) {
                field.erase("shared");
                field.erase("conditional");
                field.erase("leftover");
            }
        }
        write(record_path(app.data_dir, tool).string(), record.dump(2));
        auto kept = restore_tool(app, tool);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, std::vector<std::string>{});
        EXPECT_EQ(changed_paths(original, file_tree(env.home())), std::vector<std::string>{});
    }
}

TEST_F(RestoreEngineTest, RestoreAllWithNoRecordsLogsEveryToolAndChangesNothing) {
    const FileTree before = file_tree(env.home());
    RestoreAllResult result = restore_all_tools(app);
    EXPECT_TRUE(result.kept.empty());
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(env.log_of("restore"),
              (std::vector<std::string>{"INFO restore tool=cc result=ok", "INFO restore tool=cx result=ok",
                                        "INFO restore tool=oc result=ok", "INFO restore tool=cd result=ok",
                                        "INFO restore tool=km result=ok", "INFO restore tool=gm result=ok",
                                        "INFO restore tool=wb result=ok"}));
    EXPECT_EQ(env.log_of("restore_all"), std::vector<std::string>{"INFO restore_all result=ok"});
    EXPECT_TRUE(env.log_of("config_file").empty());
    EXPECT_EQ(changed_paths(before, file_tree(env.home())), std::vector<std::string>{});
}

TEST_F(RestoreEngineTest, RestoreAllGoesOnPastAFailingTool) {
    install_tool_fixture(app, "cc", "realistic");
    install_tool_fixture(app, "wb", "realistic");
    const std::string cc_original = read(env.path("cc"));
    const std::string wb_original = read(env.path("wb"));
    for (const char* tool : {"cc", "cx", "wb"})
        ASSERT_TRUE(env.connect(tool));
    write(record_path(env.data(), "cx").string(), "not a record");
    RestoreAllResult result = restore_all_tools(app);
    EXPECT_TRUE(result.kept.empty());
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].tool, "cx");
    EXPECT_EQ(problem_code(result.failed[0].problem), "record");
    EXPECT_EQ(read(env.path("cc")), cc_original);
    EXPECT_EQ(read(env.path("wb")), wb_original);
    EXPECT_EQ(env.log_of("restore_all"), std::vector<std::string>{"ERROR restore_all result=partial"});
    EXPECT_EQ(env.log_of("restore")[1], "ERROR restore tool=cx result=failed problem=record");
    EXPECT_EQ(
        restore_all_result_to_json(result).dump(),
        R"({"kept":[],"failed":[{"tool":"cx","problem":{"type":"file","error":{"kind":"record"},"file":""}}]})");
}

}  // namespace
}  // namespace calvedo

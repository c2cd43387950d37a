// What the program shares with the user inside the tools' files: lists that hold the user's entries next to
// the program's, values the user changed inside the program's own entries, lines the program writes only
// because the user had them, and the key, which nothing of the user's keeps once the program lets go.

#include <gtest/gtest.h>

#include "core/engine/key_rewrite.hpp"
#include "core/engine/restore_engine.hpp"
#include "core/engine/tool_status.hpp"
#include "engine/engine_env.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using namespace calvedo::testing;

struct SharedValuesTest : ::testing::Test {
    EngineEnv env;
    App& app = env.app;

    // A hand edit, written as the user's editor would: through the document, everything else untouched.
    void edit(const std::string& file, FileFormat format, const std::function<void(Document&)>& change) {
        auto doc = env.document(file, format);
        change(doc);
        write_text(file, render_document(doc));
    }
    std::optional<ToolFlag> flag(std::string_view tool) {
        return inspect_tool(app, tool, app.data_dir, rules_snapshot(app)).flag;
    }
    // Every file of every writable tool that holds `key`.
    std::vector<std::string> files_holding(const std::string& key) const {
        std::vector<std::string> out;
        for (auto tool : kWritableToolIds)
            for (const auto& file : env.files(tool))
                if (auto text = read_if_exists(file.path); text && text->find(key) != std::string::npos)
                    out.push_back(file.path);
        return out;
    }
    static Json entry(const std::string& id, const std::string& name) {
        return Json::object({{"id", id}, {"name", name}});
    }
};

bool holds_entry(const std::optional<Json>& list, const Json& element) {
    return list && list->is_array() &&
           std::any_of(list->begin(), list->end(), [&](const Json& e) { return values_equal(e, element); });
}

// Claude Desktop adds its own entry to the library index when the user makes a configuration. Restoring the
// tool takes the program's entry out and leaves the user's, instead of deleting the index with it.
TEST_F(SharedValuesTest, ClaudeDesktopIndexKeepsAnEntryAddedSinceTheConnect) {
    ASSERT_TRUE(env.connect("cd"));
    const std::string index = env.path("cd", 2);
    const Json mine = entry("my-work-gateway", "Work gateway");
    edit(index, FileFormat::json, [&](Document& doc) {
        auto entries = get_value(doc, {"entries"});
        entries->push_back(mine);
        ASSERT_TRUE(set_value(doc, {"entries"}, *entries));
    });
    EXPECT_FALSE(flag("cd").has_value());

    auto kept = restore_tool(app, "cd");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{index + " \u2192 entries"});
    ASSERT_TRUE(fs::exists(index));
    EXPECT_EQ(env.value(index, FileFormat::json, {"entries"}), Json::array({mine}));
    EXPECT_FALSE(env.value(index, FileFormat::json, {"appliedId"}).has_value());
    EXPECT_FALSE(fs::exists(env.path("cd", 1)));  // the program's own library entry
}

// An entry of the user's that was there before the connect and that the user renamed since: the restore
// leaves it as the user left it, and says so.
TEST_F(SharedValuesTest, ClaudeDesktopIndexKeepsTheUsersChangeToTheirOwnEntry) {
    install_tool_fixture(app, "cd", "realistic");
    const std::string index = env.path("cd", 2);
    ASSERT_TRUE(env.connect("cd"));
    Json renamed;
    edit(index, FileFormat::json, [&](Document& doc) {
        auto entries = get_value(doc, {"entries"});
        (*entries)[0]["name"] = "Bedrock (old)";
        renamed = (*entries)[0];
        ASSERT_TRUE(set_value(doc, {"entries"}, *entries));
    });
    RestoreAllResult result = restore_all_tools(app);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(result.kept, std::vector<std::string>{display_path(app, index + " \u2192 entries")});
    const auto entries = env.value(index, FileFormat::json, {"entries"});
    EXPECT_TRUE(holds_entry(entries, renamed)) << entries->dump();
    for (const auto& e : *entries)
        EXPECT_NE(e["id"], app.brand->config_entry_id);
}

// The user's own WorkBuddy entry for a model the service also offers gives way to the program's while the
// tool is connected. After the user changes another entry of theirs in the same list, the restore gives it
// back, with the user's own key, keeps the change and takes the program's entries away.
TEST_F(SharedValuesTest, WorkBuddyEntryOfTheUsersWithAnOfferedIdComesBack) {
    install_tool_fixture(app, "wb", "realistic");
    const std::string file = env.path("wb");
    Json expected = *env.value(file, FileFormat::json, {"models"});
    Json users;
    for (const auto& e : expected)
        if (e["id"] == "deepseek-chat") users = e;
    ASSERT_FALSE(users.is_null());
    ASSERT_TRUE(env.connect("wb", "deepseek-chat"));
    ASSERT_FALSE(holds_entry(env.value(file, FileFormat::json, {"models"}), users));
    std::size_t other = 0;
    while (expected[other]["id"] == "deepseek-chat")
        ++other;
    const std::string other_id = expected[other]["id"];
    expected[other]["name"] = "renamed by hand";
    edit(file, FileFormat::json, [&](Document& doc) {
        auto models = get_value(doc, {"models"});
        for (auto& e : *models)
            if (e["id"] == other_id) e["name"] = "renamed by hand";
        ASSERT_TRUE(set_value(doc, {"models"}, *models));
    });

    auto kept = restore_tool(app, "wb");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{file + " \u2192 models"});
    const auto models = env.value(file, FileFormat::json, {"models"});
    EXPECT_TRUE(values_equal(*models, expected)) << models->dump();
    EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
}

// Entries the user adds to WorkBuddy's list are no change of the program's: the tool keeps its key changes.
TEST_F(SharedValuesTest, WorkBuddyEntryAddedByTheUserIsNoDrift) {
    install_tool_fixture(app, "wb", "realistic");
    ASSERT_TRUE(env.connect("wb"));
    const Json mine = Json::object({{"id", "my-local-model"}, {"apiKey", "sk-mine-0001"}});
    edit(env.path("wb"), FileFormat::json, [&](Document& doc) {
        auto models = get_value(doc, {"models"});
        models->push_back(mine);
        ASSERT_TRUE(set_value(doc, {"models"}, *models));
    });
    EXPECT_FALSE(flag("wb").has_value());
    EXPECT_TRUE(rewrite_key(app, kNewKey).empty());
    EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
    EXPECT_FALSE(files_holding(kNewKey).empty());
    EXPECT_TRUE(holds_entry(env.value(env.path("wb"), FileFormat::json, {"models"}), mine));
}

// A value the user changed inside a value of the program's (the tool's model list trimmed, one of the
// program's entries edited, a provider's address): the restore keeps it and lists it, but the program's key
// goes out of it, so that nothing of the user's holds the key once the program lets go, key removal included.
struct KeptValueCase {
    const char* name;
    const char* tool;
    KeyPath value;  // what the program wrote, and the restore lists
    std::function<void(Json&)> change;
    std::function<bool(const Json&)> holds_the_change;  // the value after the restore
};

void PrintTo(const KeptValueCase& c, std::ostream* out) {
    *out << c.name;
}

struct KeptValueLosesTheKey : SharedValuesTest, ::testing::WithParamInterface<KeptValueCase> {};

TEST_P(KeptValueLosesTheKey, OnRestoreAndOnKeyRemoval) {
    const auto& c = GetParam();
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "restore_all" : "restore");
        install_tool_fixture(app, c.tool, "realistic");
        ASSERT_TRUE(env.connect(c.tool));
        const auto file = env.files(c.tool)[0];
        edit(file.path, file.format, [&](Document& doc) {
            auto value = get_value(doc, c.value);
            ASSERT_TRUE(value);
            c.change(*value);
            ASSERT_TRUE(set_value(doc, c.value, *value));
        });
        std::vector<std::string> kept;
        if (removal) {
            kept = restore_all_tools(app).kept;
        } else {
            auto restored = restore_tool(app, c.tool);
            ASSERT_TRUE(restored);
            for (const auto& entry : *restored)
                kept.push_back(display_path(app, entry));
        }
        std::string dotted;
        for (const auto& key : c.value)
            dotted += (dotted.empty() ? "" : ".") + key;
        EXPECT_EQ(kept, std::vector<std::string>{display_path(app, file.path + " \u2192 " + dotted)});
        EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
        const auto now = env.value(file.path, file.format, c.value);
        ASSERT_TRUE(now);
        EXPECT_TRUE(c.holds_the_change(*now)) << now->dump();
        fs::remove_all(env.home() / ".config");
        fs::remove_all(env.home() / ".codebuddy");
        fs::remove_all(env.home() / ".kimi-code");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptValueLosesTheKey,
    ::testing::Values(
        KeptValueCase{"opencode_models_trimmed",
                      "oc",
                      {"provider", "calvedo"},
                      [](Json& provider) {
                          provider["models"] = Json::object({{"deepseek-chat", {{"name", "mine"}}}});
                      },
                      [](const Json& now) {
                          return now["models"] == Json::object({{"deepseek-chat", {{"name", "mine"}}}}) &&
                                 !now["options"].contains("apiKey");
                      }},
        KeptValueCase{"kimi_provider_address",
                      "km",
                      {"providers", "calvedo"},
                      [](Json& provider) { provider["base_url"] = "https://proxy.example/v1"; },
                      [](const Json& now) {
                          return now["base_url"] == "https://proxy.example/v1" && !now.contains("api_key");
                      }},
        KeptValueCase{"workbuddy_entry_renamed",
                      "wb",
                      {"models"},
                      [](Json& models) {
                          for (auto& e : models)
                              if (e.value("vendor", "") == "Calvedo") {
                                  e["name"] = "my favourite";
                                  break;
                              }
                      },
                      [](const Json& now) {
                          return std::any_of(now.begin(), now.end(), [](const Json& e) {
                              return e.value("name", "") == "my favourite" && !e.contains("apiKey");
                          });
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// A line the program writes only because the user had one (Gemini CLI's GEMINI_MODEL), or a list it extends
// only where there is one (WorkBuddy's availableModels): the user may take it away. That is no drift, a model
// change leaves nothing behind that could show as one, and a key change still reaches the tool.
TEST_F(SharedValuesTest, AValueTheUserTookAwayIsNoDrift) {
    struct Case {
        const char* tool;
        std::size_t file;
        KeyPath value;
        const char* other_model;
    };
    for (const Case& c :
         {Case{"gm", 0, {"GEMINI_MODEL"}, "gemini-4-flash"}, Case{"wb", 0, {"availableModels"}, "kimi-k3"}}) {
        SCOPED_TRACE(c.tool);
        install_tool_fixture(app, c.tool, "realistic");
        ASSERT_TRUE(env.connect(c.tool));
        const auto file = env.files(c.tool)[c.file];
        ASSERT_TRUE(env.value(file.path, file.format, c.value));
        edit(file.path, file.format, [&](Document& doc) { remove_value(doc, c.value); });
        EXPECT_FALSE(flag(c.tool).has_value());

        ASSERT_TRUE(env.connect(c.tool, c.other_model, kKey, "update_models"));
        EXPECT_FALSE(flag(c.tool).has_value());
        EXPECT_FALSE(env.value(file.path, file.format, c.value).has_value());

        EXPECT_TRUE(rewrite_key(app, kNewKey).empty());
        EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
        EXPECT_FALSE(flag(c.tool).has_value());
        auto kept = restore_tool(app, c.tool);
        ASSERT_TRUE(kept);
        EXPECT_FALSE(env.value(file.path, file.format, c.value).has_value());
        EXPECT_EQ(files_holding(kNewKey), std::vector<std::string>{});
    }
}

// The user points the program's own OpenCode provider at a proxy: a model change writes the program's address
// again, and the restore gives the user's provider back, without the program's key.
TEST_F(SharedValuesTest, AValueChangedInsideTheProgramsProviderComesBack) {
    install_tool_fixture(app, "oc", "realistic");
    ASSERT_TRUE(env.connect("oc"));
    const std::string file = env.path("oc");
    const KeyPath address{"provider", "calvedo", "options", "baseURL"};
    edit(file, FileFormat::json,
         [&](Document& doc) { ASSERT_TRUE(set_value(doc, address, Json("https://proxy.example/v1"))); });
    EXPECT_EQ(flag("oc"), ToolFlag::drift);
    ASSERT_TRUE(env.connect("oc", "kimi-k3", kKey, "update_models"));
    EXPECT_FALSE(flag("oc").has_value());
    ASSERT_TRUE(restore_tool(app, "oc"));
    EXPECT_EQ(env.value(file, FileFormat::json, address), Json("https://proxy.example/v1"));
    EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
}

// A provider the tool needed for an earlier model list and no longer does stays with the connection until the
// restore takes it away; a change the user makes to it is no drift, and is kept, without the key.
TEST_F(SharedValuesTest, AValueOfAnEarlierModelListIsNoLongerWatched) {
    install_tool_fixture(app, "km", "realistic");
    ASSERT_TRUE(env.connect("km", "kimi-k3"));
    const std::string file = env.path("km");
    const KeyPath gpt_provider{"providers", "calvedo-responses"};
    ASSERT_TRUE(env.value(file, FileFormat::toml, gpt_provider));
    app.model_cache.set({"kimi-k3", "deepseek-chat"});  // the service offers no gpt model any more
    auto changed = env.connect("km", "deepseek-chat", kKey, "update_models");
    ASSERT_TRUE(changed) << problem_to_json(changed.error()).dump();
    KeyPath address = gpt_provider;
    address.push_back("base_url");
    edit(file, FileFormat::toml,
         [&](Document& doc) { ASSERT_TRUE(set_value(doc, address, Json("https://proxy.example/v1"))); });
    EXPECT_FALSE(flag("km").has_value());

    auto kept = restore_tool(app, "km");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, std::vector<std::string>{file + " \u2192 providers.calvedo-responses"});
    EXPECT_EQ(env.value(file, FileFormat::toml, address), Json("https://proxy.example/v1"));
    EXPECT_EQ(files_holding(kKey), std::vector<std::string>{});
}

// Folders that the connect had to make for files that were not there go again with the restore, when nothing
// else was put in them.
TEST_F(SharedValuesTest, FoldersTheConnectMadeGoWithTheRestore) {
    const fs::path library = fs::path(env.path("cd", 2)).parent_path();
    const fs::path settings = fs::path(env.path("cc")).parent_path();
    ASSERT_FALSE(fs::exists(library));
    ASSERT_FALSE(fs::exists(settings));
    ASSERT_TRUE(env.connect("cd"));
    ASSERT_TRUE(env.connect("cc"));
    write_text(settings / "keep-me.txt", "mine");
    EXPECT_TRUE(restore_all_tools(app).failed.empty());
    EXPECT_FALSE(fs::exists(library));
    EXPECT_FALSE(fs::exists(library.parent_path()));
    EXPECT_TRUE(fs::exists(settings / "keep-me.txt"));
}

}  // namespace
}  // namespace calvedo

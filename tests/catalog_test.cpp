/*
 * Checks the file plans that tool_plan makes for seven tools: which files, which keys in which
 * order, and which values or removals. The fixture places an App's folders inside a temporary
 * home, plan() calls tool_plan with a fixed key and origin, and plan_lines turns the result into
 * text that can be compared with literal lines. A plan depends on what is on disk at the moment of
 * the call, so tests about a user's existing files write them first and plan afterwards. No plan
 * is applied here; where a second run matters, the test writes the planned value to the file
 * itself.
 */
#include "core/tools/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/state/app.hpp"
#include "support/folders_app.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using testing::native_text;
using testing::TempDir;
using testing::write_text;

// Has no slash at its end, because the expected addresses are this text with "/v1" or "/v1beta"
// put directly behind it.
const std::string kOrigin = "https://www.calvedo-api.io";
const std::string kCatalogKey = "cv-0123456789abcdef";
// CALVEDO_TEST_DIR has to come from the build. Fixtures are copied from here into the temporary
// home, so a test works on its own copy.
const fs::path kFixtures = fs::path(CALVEDO_TEST_DIR) / "fixtures" / "tools";

// One line per file and one per patch, values dumped with their members in order, so a comparison catches
// a wrong key, value, order or member order alike.
std::vector<std::string> plan_lines(const std::vector<FilePlan>& plan, const std::string& home) {
    std::vector<std::string> lines;
    for (const auto& file : plan) {
        std::string path = file.path;
        // The temporary home differs between runs, so its prefix becomes "~" and the expected
        // lines can be literals: with home "/t/home", "/t/home/.codex/config.toml" turns into
        // "~/.codex/config.toml". A path outside the home stays whole and fails the comparison
        // visibly.
        if (path.starts_with(home)) path = "~" + path.substr(home.size());
        lines.push_back(path + " (" + std::string(file_format_word(file.format)) + ")");
        // The path is dumped as a JSON array, so a key such as "calvedo/gpt-5" stays recognisable
        // as one element. A patch without a value prints as "removed", which no dumped value can
        // be mistaken for, since those follow "= ".
        for (const auto& patch : file.patches)
            lines.push_back("  " + Json(patch.path).dump() + " " +
                            (patch.value ? "= " + patch.value->dump() : std::string("removed")));
    }
    return lines;
}

// An App with its folders inside a temporary home and nothing else of start-up: the catalog reads only the
// folders and the brand.
struct CatalogTest : ::testing::Test {
    // Declared before app, so it is destroyed after it: the directory object outlives the App
    // whose folders lie inside.
    TempDir root;
    App app;

    // GoogleTest builds a new fixture object for each test, so the home and the App are new each
    // time and the tests can run in any order.
    void SetUp() override { testing::place_in_home(app, root / "home"); }

    // The model is passed apart from the offered list and need not be in it; several tests pass an
    // empty list. Files in the home have to be arranged before this call.
    std::vector<FilePlan> plan(std::string_view tool, const std::string& model,
                               const std::vector<std::string>& offered) const {
        return tool_plan(app, tool, model, offered, kCatalogKey, kOrigin);
    }
    // The whole plan as text, for tests that fix every line. Tests about single patches call
    // plan() and index into it.
    std::vector<std::string> lines(std::string_view tool, const std::string& model,
                                   const std::vector<std::string>& offered) const {
        return plan_lines(plan(tool, model, offered), app.home);
    }
    // Where the plan goes while ~/.workbuddy is not a directory. The part with separators passes
    // through native_text because this path is compared as text with a planned one;
    // library_index() below serves only to write and remove files.
    std::string workbuddy_file() const { return app.home + native_text("/.codebuddy/models.json"); }
    std::string library_index() const { return app.local_app_data + "/Claude-3p/configLibrary/_meta.json"; }
};

// An offered list as models_for_tool gives it: each family descending, claude first.
const std::vector<std::string> kOffered = {
    "claude-sonnet-4-5", "claude-opus-4-1", "claude-opus-4",  "claude-haiku-4-5", "gpt-5", "gpt-4o",
    "deepseek-chat",     "kimi-k2",         "gemini-2.5-pro", "gemini-2.5-flash",
};

// One complete plan per tool on a home without any user files, so nothing is merged in. The tests
// further down vary one aspect at a time and lean on the patch positions shown here.
TEST_F(CatalogTest, ExactPlanPerTool) {
    // The same id names the entry's own file in configLibrary, the element in the index and the
    // appliedId. Taking it from the brand keeps the three expected places in step.
    const std::string entry = app.brand->config_entry_id;
    struct Case {
        std::string tool;
        std::string model;
        std::vector<std::string> offered;
        std::vector<std::string> expected;
    };
    // In "oc" the chosen claude-opus-4-1 moves to the front and just the other claude ids of the
    // ten offered follow, in offered order. In "cd" every offered id is listed, gpt-5 included. In
    // "km" a provider stands before the first model that uses it. In "wb" deepseek-chat gets the
    // chat/completions address, while gpt-5 gets the bare /v1 address and an extra "api" member.
    const Case cases[] = {
        {"cc",
         "claude-sonnet-4-5",
         kOffered,
         {
             native_text("~/.claude/settings.json") + " (json)",
             R"(  ["env","ANTHROPIC_BASE_URL"] = "https://www.calvedo-api.io")",
             R"(  ["env","ANTHROPIC_AUTH_TOKEN"] = "cv-0123456789abcdef")",
             R"(  ["env","ANTHROPIC_API_KEY"] = "")",
             R"(  ["env","ANTHROPIC_MODEL"] = "claude-sonnet-4-5")",
             R"(  ["env","ANTHROPIC_DEFAULT_OPUS_MODEL"] = "claude-opus-4-1")",
             R"(  ["env","ANTHROPIC_DEFAULT_SONNET_MODEL"] = "claude-sonnet-4-5")",
             R"(  ["env","ANTHROPIC_DEFAULT_HAIKU_MODEL"] = "claude-haiku-4-5")",
             R"(  ["env","CLAUDE_CODE_USE_BEDROCK"] removed)",
             R"(  ["env","CLAUDE_CODE_USE_VERTEX"] removed)",
             R"(  ["apiKeyHelper"] removed)",
         }},
        {"cx",
         "gpt-5",
         kOffered,
         {
             native_text("~/.codex/config.toml") + " (toml)",
             R"(  ["model_provider"] = "calvedo")",
             R"(  ["model"] = "gpt-5")",
             R"(  ["review_model"] removed)",
             R"(  ["model_providers","calvedo","name"] = "Calvedo")",
             R"(  ["model_providers","calvedo","base_url"] = "https://www.calvedo-api.io/v1")",
             R"(  ["model_providers","calvedo","wire_api"] = "responses")",
             R"(  ["model_providers","calvedo","experimental_bearer_token"] = "cv-0123456789abcdef")",
             R"(  ["model_providers","calvedo","requires_openai_auth"] = false)",
             R"(  ["model_providers","calvedo","supports_websockets"] = false)",
             R"(  ["model_providers","calvedo","env_key"] removed)",
             R"(  ["model_providers","calvedo","auth"] removed)",
         }},
        {"oc",
         "claude-opus-4-1",
         kOffered,
         {
             native_text("~/.config/opencode/opencode.json") + " (json)",
             R"(  ["model"] = "calvedo/claude-opus-4-1")",
             R"(  ["provider","calvedo"] = {"name":"Calvedo","npm":"@ai-sdk/anthropic","options":{)"
             R"("baseURL":"https://www.calvedo-api.io/v1","apiKey":"cv-0123456789abcdef"},"models":{)"
             R"("claude-opus-4-1":{"name":"claude-opus-4-1"},"claude-sonnet-4-5":{"name":"claude-sonnet-4-5"},)"
             R"("claude-opus-4":{"name":"claude-opus-4"},"claude-haiku-4-5":{"name":"claude-haiku-4-5"}}})",
         }},
        {"cd",
         "claude-opus-4-1",
         {"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5"},
         {
             native_text("~/.local/share/Claude-3p/") + "configLibrary/" + entry + ".json (json)",
             R"(  ["inferenceProvider"] = "gateway")",
             R"(  ["inferenceGatewayBaseUrl"] = "https://www.calvedo-api.io")",
             R"(  ["inferenceGatewayApiKey"] = "cv-0123456789abcdef")",
             R"(  ["inferenceGatewayAuthScheme"] = "bearer")",
             R"(  ["inferenceModels"] = ["claude-opus-4-1","claude-sonnet-4-5","gpt-5"])",
             native_text("~/.local/share/Claude-3p/") + "configLibrary/_meta.json (json)",
             R"(  ["entries"] = [{"id":")" + entry + R"(","name":"Calvedo"}])",
             R"(  ["appliedId"] = ")" + entry + R"(")",
             native_text("~/.local/share/Claude-3p/claude_desktop_config.json") + " (json)",
             R"(  ["deploymentMode"] = "3p")",
         }},
        {"km",
         "deepseek-chat",
         {"claude-opus-4-1", "deepseek-chat", "kimi-k2"},
         {
             native_text("~/.kimi-code/config.toml") + " (toml)",
             R"(  ["providers","calvedo"] = {"type":"openai","base_url":"https://www.calvedo-api.io/v1",)"
             R"("api_key":"cv-0123456789abcdef"})",
             R"(  ["models","calvedo/deepseek-chat"] = {"provider":"calvedo","model":"deepseek-chat",)"
             R"("max_context_size":131072})",
             R"(  ["providers","calvedo-anthropic"] = {"type":"anthropic",)"
             R"("base_url":"https://www.calvedo-api.io","api_key":"cv-0123456789abcdef"})",
             R"(  ["models","calvedo/claude-opus-4-1"] = {"provider":"calvedo-anthropic",)"
             R"("model":"claude-opus-4-1","max_context_size":131072})",
             R"(  ["models","calvedo/kimi-k2"] = {"provider":"calvedo","model":"kimi-k2",)"
             R"("max_context_size":131072})",
             R"(  ["default_model"] = "calvedo/deepseek-chat")",
         }},
        {"gm",
         "gemini-2.5-pro",
         kOffered,
         {
             native_text("~/.gemini/.env") + " (env)",
             R"(  ["GEMINI_API_KEY"] = "cv-0123456789abcdef")",
             R"(  ["GOOGLE_GEMINI_BASE_URL"] = "https://www.calvedo-api.io")",
             R"(  ["GOOGLE_GENAI_API_VERSION"] = "v1beta")",
             native_text("~/.gemini/settings.json") + " (json)",
             R"(  ["security","auth","selectedType"] = "gemini-api-key")",
             R"(  ["model","name"] = "gemini-2.5-pro")",
         }},
        {"wb",
         "deepseek-chat",
         {"gpt-5", "deepseek-chat"},
         {
             native_text("~/.codebuddy/models.json") + " (json)",
             "  [\"models\"] = [{\"id\":\"deepseek-chat\",\"name\":\"deepseek-chat \xC2\xB7 Calvedo\","
             "\"vendor\":\"Calvedo\",\"apiKey\":\"cv-0123456789abcdef\","
             "\"url\":\"https://www.calvedo-api.io/v1/chat/completions\",\"supportsToolCall\":true},"
             "{\"id\":\"gpt-5\",\"name\":\"gpt-5 \xC2\xB7 Calvedo\",\"vendor\":\"Calvedo\","
             "\"apiKey\":\"cv-0123456789abcdef\",\"url\":\"https://www.calvedo-api.io/v1\","
             "\"supportsToolCall\":true,\"api\":\"openai-responses\"}]",
         }},
    };
    // No case writes to the home, so the cases cannot influence each other. EXPECT lets the
    // remaining tools run after a mismatch, and the tool id tells which one differed.
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.tool, c.model, c.offered), c.expected) << c.tool;
}

// For a model that starts with "claude-", each tier takes the greatest offered id that starts with
// "claude-", the tier's name and a hyphen, and falls back to the model when there is none. For
// other models the offered list is not used for the tiers.
TEST_F(CatalogTest, ClaudeCodeTierChoice) {
    struct Case {
        std::string model;
        std::vector<std::string> offered;
        std::string opus, sonnet, haiku;
    };
    // In the second case the opus candidates differ after the prefix as "10", "4" and "4-1"; "1"
    // sorts below "4", so "10" loses despite being the larger number. No haiku is offered there,
    // so that tier gets claude-sonnet-4. In the sixth, "Claude-opus-9" has the wrong case,
    // "claude-opusplan" has no hyphen after the tier and "claude-haiku" ends before one, so none
    // of them counts.
    const Case cases[] = {
        {"claude-sonnet-4-5",
         {"claude-opus-4-1", "claude-opus-4", "claude-sonnet-4-5", "claude-haiku-4-5"},
         "claude-opus-4-1",
         "claude-sonnet-4-5",
         "claude-haiku-4-5"},
        // The greatest id in byte order, wherever it stands in the list; "4-1" beats its prefix "4" and "10"
        // sorts below "4".
        {"claude-sonnet-4",
         {"claude-opus-10", "claude-opus-4", "claude-opus-4-1", "claude-sonnet-4"},
         "claude-opus-4-1",
         "claude-sonnet-4",
         "claude-sonnet-4"},
        // No offered haiku: the model itself.
        {"claude-opus-4-1",
         {"claude-opus-4-1", "claude-sonnet-4-5"},
         "claude-opus-4-1",
         "claude-sonnet-4-5",
         "claude-opus-4-1"},
        // Not a "claude-" model: every tier is the model.
        {"gpt-5",
         {"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5", "gpt-5"},
         "gpt-5",
         "gpt-5",
         "gpt-5"},
        // A capital C makes no "claude-" model, although its family is claude.
        {"Claude-Sonnet-4-5",
         {"claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5"},
         "Claude-Sonnet-4-5",
         "Claude-Sonnet-4-5",
         "Claude-Sonnet-4-5"},
        // The tier test is case-sensitive and needs the tier's own hyphen.
        {"claude-sonnet-4-5",
         {"Claude-opus-9", "claude-opusplan", "claude-haiku", "claude-sonnet-4-5"},
         "claude-sonnet-4-5",
         "claude-sonnet-4-5",
         "claude-sonnet-4-5"},
        // Nothing offered at all.
        {"claude-sonnet-4-5", {}, "claude-sonnet-4-5", "claude-sonnet-4-5", "claude-sonnet-4-5"},
    };
    for (const auto& c : cases) {
        auto files = plan("cc", c.model, c.offered);
        // ASSERT stops the test here, because the next line would read past the end of an empty
        // plan.
        ASSERT_EQ(files.size(), 1u);
        const auto& patches = files[0].patches;
        // The values are picked by position: 3 is the model, 4 to 6 are the opus, sonnet and haiku
        // tiers. The keys themselves are fixed by ExactPlanPerTool, so a patch added in front of
        // these shifts the indexes and needs both tests changed.
        ASSERT_EQ(patches.size(), 10u);
        // The value is compared without being dereferenced, so a patch that removes its key counts
        // as a mismatch instead of being read as a value.
        EXPECT_EQ(patches[3].value, Json(c.model)) << c.model;
        EXPECT_EQ(patches[4].value, Json(c.opus)) << c.model;
        EXPECT_EQ(patches[5].value, Json(c.sonnet)) << c.model;
        EXPECT_EQ(patches[6].value, Json(c.haiku)) << c.model;
    }
}

// The family of the chosen model decides the npm package and the address. Of the offered ids just
// those served by the same package are listed, behind the model.
TEST_F(CatalogTest, OpenCodeProviderKinds) {
    struct Case {
        std::string model;
        std::string npm;
        std::string base_url;
        std::vector<std::string> models;
    };
    // gpt-4o is offered after gpt-5 yet comes first once it is the model. "Claude-Opus-4-1"
    // belongs to the claude family in spite of its capitals, but as an id it differs from
    // "claude-opus-4-1", so both appear and the list has five entries. o3-mini is not in kOffered
    // and is still listed, in front of the two that share its provider.
    const Case cases[] = {
        {"gemini-2.5-flash", "@ai-sdk/google", kOrigin + "/v1beta", {"gemini-2.5-flash", "gemini-2.5-pro"}},
        {"gpt-4o", "@ai-sdk/openai", kOrigin + "/v1", {"gpt-4o", "gpt-5"}},
        {"Claude-Opus-4-1",
         "@ai-sdk/anthropic",
         kOrigin + "/v1",
         {"Claude-Opus-4-1", "claude-sonnet-4-5", "claude-opus-4-1", "claude-opus-4", "claude-haiku-4-5"}},
        // deepseek and kimi ids share a provider.
        {"deepseek-chat", "@ai-sdk/openai-compatible", kOrigin + "/v1", {"deepseek-chat", "kimi-k2"}},
        {"kimi-k2", "@ai-sdk/openai-compatible", kOrigin + "/v1", {"kimi-k2", "deepseek-chat"}},
        // An id of no family joins them too.
        {"o3-mini", "@ai-sdk/openai-compatible", kOrigin + "/v1", {"o3-mini", "deepseek-chat", "kimi-k2"}},
    };
    for (const auto& c : cases) {
        auto files = plan("oc", c.model, kOffered);
        ASSERT_EQ(files.size(), 1u);
        // The first patch names the model and the second carries the whole provider object, so the
        // provider is replaced as one value rather than key by key.
        ASSERT_EQ(files[0].patches.size(), 2u);
        EXPECT_EQ(files[0].patches[0].value, Json("calvedo/" + c.model));
        // Refers into files, so it must not be used beyond this round of the loop.
        const Json& provider = *files[0].patches[1].value;
        EXPECT_EQ(provider["npm"], c.npm) << c.model;
        EXPECT_EQ(provider["options"]["baseURL"], c.base_url) << c.model;
        std::vector<std::string> names;
        // The iteration follows the member order that Json keeps, so names checks the order of the
        // models as well as the set.
        for (const auto& [id, value] : provider["models"].items()) {
            names.push_back(id);
            // Comparing the dumps also rejects additional members in a model entry, which a look
            // at "name" alone would let through.
            EXPECT_EQ(value.dump(), Json::object({{"name", id}}).dump());
        }
        EXPECT_EQ(names, c.models) << c.model;
    }
}

// ExactPlanPerTool shows opencode.json on an empty home. Here a file with the jsonc ending exists,
// so the plan has to look into the folder before it settles on a path.
TEST_F(CatalogTest, OpenCodeUsesTheJsoncFileWhenPresent) {
    write_text(app.home + native_text("/.config/opencode/opencode.jsonc"), "{}");
    auto files = plan("oc", "gpt-5", {"gpt-5"});
    EXPECT_EQ(files[0].path, app.home + native_text("/.config/opencode/opencode.jsonc"));
}

// Gemini CLI takes GEMINI_MODEL over the settings' model: a line the user has in ~/.gemini/.env is set to the
// model too, however it is written; a file without one gets none.
TEST_F(CatalogTest, GeminiModelLineIsSetOnlyWhereTheUserHasOne) {
    // Used to write and remove the file, not compared with a planned path, so it does without
    // native_text.
    const std::string env_file = app.home + "/.gemini/.env";
    // The name has to match in full and outside a comment: GEMINI_MODELS does not count, nor does
    // a line behind "#". An "export" in front, quotes around the value or no value at all do not
    // matter, since the line exists in each of those cases.
    const struct {
        const char* name;
        // Without a value no file is written, which is a different situation from a file that
        // lacks the line.
        std::optional<std::string> text;
        bool set;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"no such line", "GEMINI_API_KEY=mine\nGEMINI_MODELS=x\n", false},
        {"only in a comment", "# GEMINI_MODEL=gemini-2.5-pro\n", false},
        {"a line", "GEMINI_MODEL=gemini-2.5-pro\n", true},
        {"exported and quoted", "export GEMINI_MODEL=\"gemini-2.5-pro\"\n", true},
        {"empty value", "GEMINI_MODEL=\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folder left by the previous case, so that a case without text has no file
        // regardless of where it stands in the table.
        fs::remove_all(fs::path(env_file).parent_path());
        if (c.text) write_text(env_file, *c.text);
        // This model differs from every value written above, so the check of the last patch proves
        // that the user's line is set to the new model and not carried over.
        const auto files = plan("gm", "gemini-4-neon", {"gemini-4-neon"});
        // The first file is .env and the second settings.json. The second names the model in every
        // case; the condition under test concerns the first alone.
        ASSERT_EQ(files.size(), 2u);
        std::vector<std::string> keys;
        // A path in an env file has a single element, the variable's name.
        for (const auto& patch : files[0].patches)
            keys.push_back(patch.path.at(0));
        std::vector<std::string> expected = {"GEMINI_API_KEY", "GOOGLE_GEMINI_BASE_URL",
                                             "GOOGLE_GENAI_API_VERSION"};
        // The additional patch comes behind the three that are set in every case, which is why
        // back() finds it below.
        if (c.set) expected.push_back("GEMINI_MODEL");
        EXPECT_EQ(keys, expected);
        if (c.set) {
            EXPECT_EQ(files[0].patches.back().value, Json("gemini-4-neon"));
        }
    }
}

// The WorkBuddy app keeps its custom models in ~/.workbuddy; while that folder is absent the file is the
// user-level one in ~/.codebuddy that CodeBuddy documents.
TEST_F(CatalogTest, WorkBuddyFileFollowsTheAppsFolder) {
    // Neither folder exists yet, so the plan falls back to ~/.codebuddy. The offered list stays
    // empty because just the path is of interest.
    EXPECT_EQ(plan("wb", "deepseek-chat", {})[0].path, workbuddy_file());
    // The empty folder is enough to switch the path; models.json need not be in it.
    fs::create_directories(fs::path(app.home) / ".workbuddy");
    EXPECT_EQ(plan("wb", "deepseek-chat", {})[0].path, app.home + native_text("/.workbuddy/models.json"));
    // The folder has to go before a plain file can take the same name.
    fs::remove_all(fs::path(app.home) / ".workbuddy");
    // A plain file of that name does not count as the app's folder, so asking merely whether the
    // path exists would give the wrong answer here.
    write_text(fs::path(app.home) / ".workbuddy", "a file, not the app's folder");
    EXPECT_EQ(plan("wb", "deepseek-chat", {})[0].path, workbuddy_file());
}

// kOffered needs four providers, so the plan has 15 patches: four providers, ten models and the
// default model. A provider is written when a model first needs it, and later models of the same
// provider reuse it.
TEST_F(CatalogTest, KimiCodeWalksEveryFamily) {
    // The model is not the first offered id and is offered again later: one entry, first.
    auto files = plan("km", "kimi-k2", kOffered);
    ASSERT_EQ(files.size(), 1u);
    const auto& patches = files[0].patches;

    std::vector<std::string> providers;
    // insert() reports false for a path that is already there. kimi-k2 is both the model and an
    // offered id, so a second entry for it would show up here.
    std::set<KeyPath> seen;
    for (const auto& patch : patches) {
        EXPECT_TRUE(seen.insert(patch.path).second) << Json(patch.path).dump();
        // The first element is tested before the second is read, because the default_model path
        // has one element only.
        if (patch.path[0] == "providers") providers.push_back(patch.path[1]);
    }
    // The order is that of first use: kimi-k2 brings "calvedo", then come the claude, gpt and
    // gemini ids. deepseek-chat stands between gpt and gemini but finds "calvedo" already written,
    // so there is no fifth provider.
    EXPECT_EQ(providers, (std::vector<std::string>{"calvedo", "calvedo-anthropic", "calvedo-responses",
                                                   "calvedo-gemini"}));
    // The default comes last, after the entry it refers to.
    EXPECT_EQ(patches.back().path, KeyPath{"default_model"});
    EXPECT_EQ(patches.back().value, Json("calvedo/kimi-k2"));

    // Each provider directly before the first model entry that uses it, with its type and address.
    auto lines = plan_lines(files, app.home);
    // The anthropic and google-genai providers take the bare origin, the two openai types take it
    // with "/v1". A model entry names its provider by the key used under "providers", so the two
    // texts have to agree.
    const std::vector<std::string> expected = {
        native_text("~/.kimi-code/config.toml") + " (toml)",
        R"(  ["providers","calvedo"] = {"type":"openai","base_url":"https://www.calvedo-api.io/v1",)"
        R"("api_key":"cv-0123456789abcdef"})",
        R"(  ["models","calvedo/kimi-k2"] = {"provider":"calvedo","model":"kimi-k2","max_context_size":131072})",
        R"(  ["providers","calvedo-anthropic"] = {"type":"anthropic","base_url":"https://www.calvedo-api.io",)"
        R"("api_key":"cv-0123456789abcdef"})",
        R"(  ["models","calvedo/claude-sonnet-4-5"] = {"provider":"calvedo-anthropic",)"
        R"("model":"claude-sonnet-4-5","max_context_size":131072})",
        R"(  ["models","calvedo/claude-opus-4-1"] = {"provider":"calvedo-anthropic",)"
        R"("model":"claude-opus-4-1","max_context_size":131072})",
        R"(  ["models","calvedo/claude-opus-4"] = {"provider":"calvedo-anthropic",)"
        R"("model":"claude-opus-4","max_context_size":131072})",
        R"(  ["models","calvedo/claude-haiku-4-5"] = {"provider":"calvedo-anthropic",)"
        R"("model":"claude-haiku-4-5","max_context_size":131072})",
        R"(  ["providers","calvedo-responses"] = {"type":"openai_responses",)"
        R"("base_url":"https://www.calvedo-api.io/v1","api_key":"cv-0123456789abcdef"})",
        R"(  ["models","calvedo/gpt-5"] = {"provider":"calvedo-responses","model":"gpt-5",)"
        R"("max_context_size":131072})",
        R"(  ["models","calvedo/gpt-4o"] = {"provider":"calvedo-responses","model":"gpt-4o",)"
        R"("max_context_size":131072})",
        R"(  ["models","calvedo/deepseek-chat"] = {"provider":"calvedo","model":"deepseek-chat",)"
        R"("max_context_size":131072})",
        R"(  ["providers","calvedo-gemini"] = {"type":"google-genai","base_url":"https://www.calvedo-api.io",)"
        R"("api_key":"cv-0123456789abcdef"})",
        R"(  ["models","calvedo/gemini-2.5-pro"] = {"provider":"calvedo-gemini","model":"gemini-2.5-pro",)"
        R"("max_context_size":131072})",
        R"(  ["models","calvedo/gemini-2.5-flash"] = {"provider":"calvedo-gemini",)"
        R"("model":"gemini-2.5-flash","max_context_size":131072})",
        R"(  ["default_model"] = "calvedo/kimi-k2")",
    };
    EXPECT_EQ(lines, expected);
}

// With nothing offered the model still gets its provider, its entry and the default. Providers no
// model uses are left out: "calvedo" is absent because gpt-5 belongs to "calvedo-responses".
TEST_F(CatalogTest, KimiCodeWithoutOfferedModels) {
    EXPECT_EQ(lines("km", "gpt-5", {}),
              (std::vector<std::string>{
                  native_text("~/.kimi-code/config.toml") + " (toml)",
                  R"(  ["providers","calvedo-responses"] = {"type":"openai_responses",)"
                  R"("base_url":"https://www.calvedo-api.io/v1","api_key":"cv-0123456789abcdef"})",
                  R"(  ["models","calvedo/gpt-5"] = {"provider":"calvedo-responses","model":"gpt-5",)"
                  R"("max_context_size":131072})",
                  R"(  ["default_model"] = "calvedo/gpt-5")",
              }));
}

// The ids of the "models" patch of a WorkBuddy plan, with the vendor of each.
std::vector<std::string> workbuddy_entries(const std::vector<FilePlan>& files) {
    // The dump keeps the type of an id visible, so a number 7 prints as 7 and a string as "7" in
    // quotes. An object without a vendor gets "-", and an element without an id is printed whole.
    std::vector<std::string> out;
    // at() throws when the plan has no file or no patch, and GoogleTest reports that as a failure
    // of the test.
    for (const auto& element : *files.at(0).patches.at(0).value) {
        if (element.is_object() && element.contains("id"))
            out.push_back(element["id"].dump() + " " + element.value("vendor", std::string("-")));
        else
            out.push_back(element.dump());
    }
    return out;
}

TEST_F(CatalogTest, WorkBuddyKeepsOtherVendorsInFront) {
    // copy_file does not make missing folders. ~/.workbuddy is absent, so this is the file the
    // plan reads.
    fs::create_directories(fs::path(workbuddy_file()).parent_path());
    fs::copy_file(kFixtures / "wb/models.realistic.json", workbuddy_file());
    // deepseek-chat is also one of ours: the other vendor's entry of that id gives way.
    auto files = plan("wb", "gpt-5", {"gpt-5", "deepseek-chat", "kimi-k2"});
    // The second patch is there because the fixture holds an availableModels array.
    ASSERT_EQ(files[0].patches.size(), 2u);
    // The others keep their own order and come first; ours follow with the chosen model leading
    // and the rest as offered.
    EXPECT_EQ(workbuddy_entries(files),
              (std::vector<std::string>{R"("qwen3-coder-plus" Alibaba)", R"("local-qwen2.5-coder" Ollama)",
                                        R"("gpt-5" Calvedo)", R"("deepseek-chat" Calvedo)",
                                        R"("kimi-k2" Calvedo)"}));
    // The others' entries are kept whole, members and order included.
    EXPECT_EQ((*files[0].patches[0].value)[1].dump(),
              R"j({"id":"local-qwen2.5-coder","name":"Qwen2.5 Coder 14B (Ollama)","vendor":"Ollama",)j"
              R"("url":"http://localhost:11434/v1/chat/completions","supportsToolCall":false})");
    // availableModels keeps what it held and adds the ids it lacks, in id order.
    EXPECT_EQ(files[0].patches[1].path, KeyPath{"availableModels"});
    // The array already holds deepseek-chat, so that id is not added again. "gpt-5-codex" does not
    // stand in for "gpt-5", because whole ids are compared; gpt-5 and kimi-k2 are therefore put at
    // the end.
    EXPECT_EQ(
        files[0].patches[1].value->dump(),
        R"(["deepseek-chat","qwen3-coder-plus","local-qwen2.5-coder","claude-sonnet-4.5","gpt-5-codex",)"
        R"("gpt-5","kimi-k2"])");
}

// Entries are recognised by id, so planning again over our own output must give the same array and
// not a longer one.
TEST_F(CatalogTest, WorkBuddySecondPlanReplacesOurEntries) {
    fs::create_directories(fs::path(workbuddy_file()).parent_path());
    fs::copy_file(kFixtures / "wb/models.one-line.json", workbuddy_file());
    auto first = plan("wb", "deepseek-chat", {"deepseek-chat", "gpt-5"});
    ASSERT_EQ(first[0].patches.size(), 1u);  // the file has no availableModels array
    // Just the planned "models" array goes back into the file. The indented layout makes no
    // difference, since the plan works on the parsed values.
    Json written = Json::object();
    written["models"] = *first[0].patches[0].value;
    write_text(workbuddy_file(), written.dump(2));

    // The same inputs again, and a new model list after the first connect.
    auto again = plan("wb", "deepseek-chat", {"deepseek-chat", "gpt-5"});
    EXPECT_EQ(again[0].patches[0].value->dump(), first[0].patches[0].value->dump());
    // The file now holds deepseek-chat and gpt-5 from the first plan. Only gpt-5 is offered this
    // time, so its entry is replaced and moved to the end, while deepseek-chat matches none of the
    // current ids and stays in front with the kept entries.
    auto changed = plan("wb", "gpt-5", {"gpt-5"});
    EXPECT_EQ(workbuddy_entries(changed),
              (std::vector<std::string>{R"("kimi-k2-turbo-preview" Moonshot)", R"("deepseek-chat" Calvedo)",
                                        R"("gpt-5" Calvedo)"}));
}

// Content that cannot be used counts as absent and still leads to a plan with our entry in it.
TEST_F(CatalogTest, WorkBuddyFileShapes) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file
        std::vector<std::string> entries;
        std::optional<std::string> available;  // the second patch's value, none when there is none
    };
    // Text that does not parse and a root that is not an object behave like a missing file. An
    // "availableModels" that is an object gets no second patch, but an empty array does and ends
    // as ["kimi-k2"]. In the odd elements the number 42, the id 7 and the object without an id
    // stay, and the old "kimi-k2" gives way. The last case needs a parser that accepts comments
    // and trailing commas.
    const Case cases[] = {
        {"missing file", std::nullopt, {R"("kimi-k2" Calvedo)"}, std::nullopt},
        {"damaged file",
         R"({"models": [ {"id": "x", "vendor": "Other"} )",
         {R"("kimi-k2" Calvedo)"},
         std::nullopt},
        {"root is an array", R"([{"id": "x"}])", {R"("kimi-k2" Calvedo)"}, std::nullopt},
        {"models not an array",
         R"({"models": {"id": "x"}, "availableModels": {"a": 1}})",
         {R"("kimi-k2" Calvedo)"},
         std::nullopt},
        // Elements of any shape stay; only a string id equal to ours drops one.
        {"odd elements",
         R"({"models": [42, {"id": 7, "vendor": "N"}, {"name": "no id"}, {"id": "kimi-k2", "vendor": "Old"}],
             "availableModels": []})",
         {"42", R"(7 N)", R"({"name":"no id"})", R"("kimi-k2" Calvedo)"},
         R"(["kimi-k2"])"},
        // A non-string equal text does not count as holding the id.
        {"available with other values",
         R"({"availableModels": ["kimi-k2", {"id": "kimi-k2"}, 3]})",
         {R"("kimi-k2" Calvedo)"},
         R"(["kimi-k2",{"id":"kimi-k2"},3])"},
        {"comments allowed",
         "// mine\n{\"availableModels\": [\"a\",],}",
         {R"("kimi-k2" Calvedo)"},
         R"(["a","kimi-k2"])"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's file, so the case without text starts with none.
        fs::remove_all(fs::path(workbuddy_file()).parent_path());
        if (c.text) write_text(workbuddy_file(), *c.text);
        auto files = plan("wb", "kimi-k2", {"kimi-k2"});
        EXPECT_EQ(workbuddy_entries(files), c.entries) << c.name;
        const auto& patches = files[0].patches;
        // Both directions are checked: the second patch appears where an array was present and is
        // missing otherwise. The ASSERT protects the read of patches[1].
        if (c.available) {
            ASSERT_EQ(patches.size(), 2u) << c.name;
            EXPECT_EQ(patches[1].value->dump(), *c.available) << c.name;
        } else {
            EXPECT_EQ(patches.size(), 1u) << c.name;
        }
    }
}

TEST_F(CatalogTest, ClaudeDesktopListsAtMost40OtherModels) {
    // Gives claude-x-100 to claude-x-144, five more than the limit, so a missing cut would be
    // noticed.
    std::vector<std::string> offered;
    for (int i = 0; i < 45; ++i)
        offered.push_back("claude-x-" + std::to_string(100 + i));
    // Patch 4 of the first file is inferenceModels. The lambda returns a copy; a reference would
    // point into the temporary plan, which is gone once the call ends.
    auto models_of = [&](const std::string& model, const std::vector<std::string>& list) {
        return *plan("cd", model, list)[0].patches[4].value;
    };
    Json models = models_of("claude-opus-4-1", offered);
    // The model itself plus 40 others.
    ASSERT_EQ(models.size(), 41u);
    EXPECT_EQ(models[0], "claude-opus-4-1");
    EXPECT_EQ(models[1], "claude-x-100");
    // Index 40 holds the fortieth other id, 100 + 39 = 139; 140 to 144 are cut off.
    EXPECT_EQ(models[40], "claude-x-139");

    // The model among the offered ids is listed once, first, and does not use up one of the 40.
    std::vector<std::string> with_model = offered;
    // Placed between 102 and 103, well inside the first 40. If it were counted as one of them,
    // claude-x-139 would drop out and the two lists would differ.
    with_model.insert(with_model.begin() + 3, "claude-opus-4-1");
    Json again = models_of("claude-opus-4-1", with_model);
    EXPECT_EQ(again.dump(), models.dump());
}

// Whatever the index holds, our id must occur once and last, while the elements of others pass
// through unchanged.
TEST_F(CatalogTest, ClaudeDesktopIndexEndsWithOneOwnEntry) {
    const std::string entry = app.brand->config_entry_id;
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::string entries;
    };
    const std::string ours = R"({"id":")" + entry + R"(","name":"Calvedo"})";
    // An index that does not parse, or whose entries are no array, yields our element alone. In
    // the last case our id stands first and third; both go and one new element is added at the
    // end. The rest stays as it was, including the numeric id, the bare text and the object with
    // its name before its id.
    const Case cases[] = {
        {"no index", std::nullopt, "[" + ours + "]"},
        {"damaged index", "{\"entries\": [", "[" + ours + "]"},
        {"entries not an array", R"({"entries": {"id": "x"}})", "[" + ours + "]"},
        {"ours twice among others",
         R"({"appliedId": "x", "entries": [{"id": ")" + entry +
             R"(", "name": "Old"}, {"id": "a", "name": "A"},
              {"id": ")" +
             entry + R"("}, {"id": 5}, "text", {"name": "B", "id": "b"}]})",
         R"([{"id":"a","name":"A"},{"id":5},"text",{"name":"B","id":"b"},)" + ours + "]"},
    };
    for (const auto& c : cases) {
        // Removes the whole library folder, so a case without text finds no index from the case
        // before.
        fs::remove_all(fs::path(library_index()).parent_path());
        if (c.text) write_text(library_index(), *c.text);
        auto files = plan("cd", "claude-opus-4-1", {});
        // The order is the entry's own file, the index, then claude_desktop_config.json; the
        // checks below read the second.
        ASSERT_EQ(files.size(), 3u);
        ASSERT_EQ(files[1].patches.size(), 2u);
        EXPECT_EQ(files[1].patches[0].value->dump(), c.entries) << c.name;
        // The last case has "x" as its appliedId, so this also shows that another applied entry is
        // replaced by ours.
        EXPECT_EQ(files[1].patches[1].value, Json(entry)) << c.name;
    }
}

// A library with two entries of others: both keep their place and our element is added behind
// them.
TEST_F(CatalogTest, ClaudeDesktopRealisticLibrary) {
    const fs::path library = fs::path(library_index()).parent_path();
    fs::create_directories(library);
    fs::copy_file(kFixtures / "cd/configLibrary/_meta.crlf-bom.json", library_index());
    auto files = plan("cd", "claude-opus-4-1", {"claude-opus-4-1"});
    // The dump is compact text made from the parsed values, so line ends and spacing of the
    // fixture play no part in the comparison.
    EXPECT_EQ(files[1].patches[0].value->dump(),
              R"j([{"id":"3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f","name":"Bedrock (work)"},)j"
              R"({"id":"a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0","name":"LiteLLM proxy"},)"
              R"({"id":")" +
                  app.brand->config_entry_id + R"(","name":"Calvedo"}])");
}

// Planning must not depend on anything that changes between two calls, nor change the files it
// reads.
TEST_F(CatalogTest, SameInputsGiveEqualPlans) {
    // With both fixtures in place, the tools that merge with existing content go through that path
    // too and not just through their defaults.
    fs::create_directories(fs::path(workbuddy_file()).parent_path());
    fs::copy_file(kFixtures / "wb/models.realistic.json", workbuddy_file());
    fs::create_directories(fs::path(library_index()).parent_path());
    fs::copy_file(kFixtures / "cd/configLibrary/_meta.realistic.json", library_index());
    // The same claude model goes to each tool, whatever family the tool usually works with,
    // because this test asks for equality and not for particular values.
    for (const char* tool : {"cc", "cx", "oc", "cd", "km", "gm", "wb"}) {
        auto a = plan(tool, "claude-sonnet-4-5", kOffered);
        auto b = plan(tool, "claude-sonnet-4-5", kOffered);
        EXPECT_EQ(a, b) << tool;
        // Compares the text form as well, which covers the dumped member order and shows a
        // difference line by line.
        EXPECT_EQ(plan_lines(a, app.home), plan_lines(b, app.home)) << tool;
    }
}

}  // namespace
}  // namespace calvedo

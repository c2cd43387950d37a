#include "core/engine/tool_status.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "app/commands/commands.hpp"
#include "core/engine/connect_engine.hpp"
#include "core/engine/record.hpp"
#include "core/keys/key_store.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::shown_path;

namespace fs = std::filesystem;
using testing::FakeService;
using testing::FaultyFileOps;
using testing::read_text;
using testing::TestApp;
using testing::write_text;

const std::string kStatusKey = "cv-5e6f7a8b9c0d1e2f";
const fs::path kFixtures = fs::path(CALVEDO_TEST_DIR) / "fixtures" / "tools";

// What a test expects of the problem part of a status.
struct Problemish {
    std::optional<std::string> flag;
    std::optional<std::string> detail;
    std::uint64_t line = 0;
    bool operator==(const Problemish&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Problemish& p) {
    return out << "flag=" << p.flag.value_or("null") << " detail=" << p.detail.value_or("null")
               << " line=" << p.line;
}

// The text with the first `from` replaced; a test whose anchor is gone fails here rather than later.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

Problemish problem_of(const ToolStatus& s) {
    return {s.flag ? std::optional<std::string>(tool_flag_word(*s.flag)) : std::nullopt, s.detail, s.line};
}

class FailingStore final : public CredentialStore {
  public:
    std::expected<std::optional<std::string>, KeyStoreFailure> read() override {
        return std::unexpected(KeyStoreFailure{"locked"});
    }
    std::expected<void, KeyStoreFailure> write(std::string_view) override {
        return std::unexpected(KeyStoreFailure{"locked"});
    }
    std::expected<void, KeyStoreFailure> remove() override {
        return std::unexpected(KeyStoreFailure{"locked"});
    }
};

// A real App in a temporary home; the tools' files, the record folder and the policy files are all under
// that home, and a test changes them between cases.
struct ToolStatusTest : ::testing::Test {
    // Shared: inspection never talks to the service, and starting the fake costs a certificate.
    static inline std::unique_ptr<FakeService> fake;
    static void SetUpTestSuite() { fake = std::make_unique<FakeService>(); }
    static void TearDownTestSuite() { fake.reset(); }

    TestApp t{*fake};
    App& app = *t.app;
    Rules rules;
    FaultyFileOps ops;

    void SetUp() override {
        app.file_ops = &ops;
        const std::string etc = app.home + "/etc";
        app.policy_paths = {etc + "/claude-code/managed-settings.json", etc + "/opencode",
                            etc + "/kimi/config.toml", etc + "/gemini-cli/settings.json"};
        rules = rules_snapshot(app);
    }
    void TearDown() override { app.file_ops = &system_file_ops(); }

    fs::path path(const std::string& rel) const { return fs::path(app.home) / rel; }
    void put(const std::string& rel, const std::string& text) const { write_text(path(rel), text); }
    void copy(const std::string& fixture, const std::string& rel) const {
        fs::create_directories(path(rel).parent_path());
        fs::copy_file(kFixtures / fixture, path(rel), fs::copy_options::overwrite_existing);
    }
    fs::path record_file(const std::string& tool) const { return record_path(app.data_dir, tool); }

    // Everything a case may have left: tool files, records, policies, rules.
    void reset() {
        for (const char* rel : {".claude", ".codex", ".config/opencode", ".local/share/Claude-3p",
                                ".kimi-code", ".gemini", ".codebuddy", "etc", "bin"})
            fs::remove_all(path(rel));
        fs::remove_all(fs::path(app.data_dir) / "records");
        fs::remove_all(fs::path(app.data_dir) / "backups");
        rules = rules_snapshot(app);
    }

    ToolStatus inspect(std::string_view tool) const { return inspect_tool(app, tool, app.data_dir, rules); }

    void connect(const std::string& tool, const std::string& model) {
        ASSERT_TRUE(apply_connection(app, "connect", tool, model, kStatusKey).has_value()) << tool;
    }

    // The realistic files of every writable tool.
    void realistic_files() const {
        copy("cc/settings.realistic.json", ".claude/settings.json");
        copy("cx/config.realistic.toml", ".codex/config.toml");
        copy("oc/opencode.realistic.jsonc", ".config/opencode/opencode.jsonc");
        copy("cd/claude_desktop_config.realistic.json", ".local/share/Claude-3p/claude_desktop_config.json");
        copy("cd/configLibrary/_meta.realistic.json", ".local/share/Claude-3p/configLibrary/_meta.json");
        for (std::string id :
             {"3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f", "a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0"})
            copy("cd/configLibrary/" + id + ".realistic.json",
                 ".local/share/Claude-3p/configLibrary/" + id + ".json");
        copy("km/config.realistic.toml", ".kimi-code/config.toml");
        copy("gm/env.realistic.env", ".gemini/.env");
        copy("gm/settings.realistic.json", ".gemini/settings.json");
        copy("wb/models.realistic.json", ".codebuddy/models.json");
    }

    // The tool_detected lines of the log, without their time stamps.
    std::vector<std::string> detected_lines() const {
        std::vector<std::string> out;
        for (const auto& line : t.log_lines()) {
            auto at = line.find(" INFO tool_detected ");
            if (at != std::string::npos) out.push_back(line.substr(at + 6));
        }
        return out;
    }
};

TEST_F(ToolStatusTest, ImportAndGuideToolsCarryNothing) {
    // Whatever is on the disk: a broken record, a blocking rule, files.
    fs::create_directories(record_file("ch").parent_path());
    for (const char* tool : {"ch", "ag", "ds"}) {
        write_text(record_file(tool), "{ not json");
        rules.blocked[tool] = {"1.1.0"};
    }
    std::filesystem::create_directories(path(".dsh"));
    const std::pair<const char*, ToolKind> cases[] = {
        {"ch", ToolKind::import}, {"ag", ToolKind::guide}, {"ds", ToolKind::guide}};
    for (const auto& [tool, kind] : cases) {
        const ToolStatus s = inspect(tool);
        EXPECT_EQ(s.kind, kind) << tool;
        EXPECT_TRUE(s.files.empty()) << tool;
        EXPECT_FALSE(s.connected) << tool;
        EXPECT_EQ(problem_of(s), Problemish{}) << tool;
        EXPECT_FALSE(s.model.has_value()) << tool;
    }
    EXPECT_TRUE(inspect("ds").installed);  // ~/.dsh is a folder
}

TEST_F(ToolStatusTest, WithoutRecordProblemsAreRanked) {
    const std::string settings = ".claude/settings.json";
    struct Case {
        const char* name;
        std::string tool;
        std::function<void()> setup;
        Problemish expected;
    };
    const Case cases[] = {
        {"policy beats a foreign address",
         "cc",
         [&] {
             put("etc/claude-code/managed-settings.json",
                 R"({"env": {"ANTHROPIC_BASE_URL": "https://corp.example"}})");
             put(settings, R"({"env": {"ANTHROPIC_BASE_URL": "https://proxy.example.net"}})");
         },
         {"mdm", std::nullopt, 0}},
        {"policy beats a block and a broken file",
         "gm",
         [&] {
             put("etc/gemini-cli/settings.json",
                 R"({"security": {"auth": {"enforcedType": "gemini-api-key"}}})");
             put(".gemini/settings.json", "{ broken");
             rules.blocked["gm"] = {"1.1.0"};
         },
         {"mdm", std::nullopt, 0}},
        {"block beats a broken file",
         "cc",
         [&] {
             put(settings, "{\n  broken");
             rules.blocked["cc"] = {"1.0.9", "1.1.0"};
         },
         {"blocked", std::nullopt, 0}},
        {"versions written otherwise do not block",
         "cc",
         [&] {
             rules.blocked["cc"] = {"v1.1.0", "1.1", "1.1.0 ", ""};
         },
         {}},
        {"another tool's block", "cc", [&] { rules.blocked["cx"] = {"1.1.0"}; }, {}},
        {"syntax error on line 3",
         "cc",
         [&] { put(settings, "{\n  \"env\": {\n    \"A\": ,\n  }\n}\n"); },
         {"parse", shown_path("~/.claude/settings.json"), 3}},
        {"root is an array",
         "cc",
         [&] { put(settings, "[1, 2]"); },
         {"parse", shown_path("~/.claude/settings.json"), 0}},
        {"missing file", "cc", [] {}, {}},
        {"empty file", "cc", [&] { put(settings, "  \n"); }, {}},
        {"parse beats a foreign address in an earlier file",
         "gm",
         [&] {
             put(".gemini/.env", "GOOGLE_GEMINI_BASE_URL=https://gemini-proxy.example.org\n");
             put(".gemini/settings.json", "{\n  \"model\": {\"name\": }\n}");
         },
         {"parse", shown_path("~/.gemini/settings.json"), 2}},
        {"foreign address",
         "cc",
         [&] { copy("cc/settings.tabs.json", settings); },
         {"other", "llm-gateway.corp.example.com", 0}},
        {"foreign Gemini address",
         "gm",
         [&] {
             put(".gemini/.env", "# mine\nGOOGLE_GEMINI_BASE_URL=\"https://gemini-proxy.example.org/x\"\n");
         },
         {"other", "gemini-proxy.example.org", 0}},
        {"Codex on openai",
         "cx",
         [&] {
             put(".codex/config.toml",
                 "model_provider = \"openai\"\n[model_providers.openai]\nbase_url = \"https://x.example\"\n");
         },
         {}},
        {"Codex provider without a table",
         "cx",
         [&] { put(".codex/config.toml", "model_provider = \"custom\"\n"); },
         {"other", "custom", 0}},
        {"Codex provider on another host",
         "cx",
         [&] {
             put(".codex/config.toml",
                 "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = "
                 "\"https://llm.corp.example:8443/v1\"\n");
         },
         {"other", "llm.corp.example", 0}},
        {"Codex realistic file",
         "cx",
         [&] { copy("cx/config.realistic.toml", ".codex/config.toml"); },
         {"other", "acme-eastus2.openai.azure.com", 0}},
        {"Codex base_url that is not a text",
         "cx",
         [&] {
             put(".codex/config.toml",
                 "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = 42\n");
         },
         {}},
        {"Codex model_provider that is not a text",
         "cx",
         [&] { put(".codex/config.toml", "model_provider = 3\n"); },
         {}},
        {"Codex provider on the service",
         "cx",
         [&] {
             put(".codex/config.toml",
                 "model_provider = \"mine\"\n[model_providers.mine]\nbase_url = "
                 "\"https://api.calvedo-api.io/v1\"\n");
         },
         {}},
        {"Claude Desktop applied entry on a gateway",
         "cd",
         [&] {
             copy("cd/configLibrary/a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0.realistic.json",
                  ".local/share/Claude-3p/configLibrary/a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0.json");
             put(".local/share/Claude-3p/configLibrary/_meta.json",
                 R"({"appliedId": "a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0", "entries": []})");
         },
         {"other", "litellm.corp.example.com", 0}},
        {"Claude Desktop applied Bedrock entry",
         "cd",
         [&] {
             copy("cd/configLibrary/_meta.realistic.json", ".local/share/Claude-3p/configLibrary/_meta.json");
             copy("cd/configLibrary/3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f.realistic.json",
                  ".local/share/Claude-3p/configLibrary/3f9d2c4e-8b1a-4e7f-9c2d-5a6b7c8d9e0f.json");
         },
         {}},
        {"Claude Desktop applied entry that is broken",
         "cd",
         [&] {
             put(".local/share/Claude-3p/configLibrary/_meta.json", R"({"appliedId": "abc"})");
             put(".local/share/Claude-3p/configLibrary/abc.json", "{ broken");
         },
         {}},
        {"Claude Desktop index that is broken",
         "cd",
         [&] { put(".local/share/Claude-3p/configLibrary/_meta.json", "{\"appliedId\": \"abc\""); },
         {"parse", shown_path("~/.local/share/Claude-3p/configLibrary/_meta.json"), 1}},
    };
    for (const auto& c : cases) {
        reset();
        c.setup();
        const ToolStatus s = inspect(c.tool);
        EXPECT_EQ(problem_of(s), c.expected) << c.name;
        EXPECT_FALSE(s.connected) << c.name;
        EXPECT_FALSE(s.model.has_value()) << c.name;
    }
}

TEST_F(ToolStatusTest, ServiceAndVendorDomainsAreNotForeign) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://calvedo-api.io", std::nullopt},
        {"https://api.calvedo-api.io/v1", std::nullopt},
        {"https://EU.Api.Calvedo-API.io:8443", std::nullopt},
        {"https://api.anthropic.com", std::nullopt},
        {"https://eu.api.anthropic.com/v1", std::nullopt},
        {"https://api.openai.com/v1", std::nullopt},
        {"https://generativelanguage.googleapis.com", std::nullopt},
        {"https://evilcalvedo-api.io", "evilcalvedo-api.io"},
        {"https://calvedo-api.io.evil.example", "calvedo-api.io.evil.example"},
        {"https://evil.example\\@api.calvedo-api.io/", "evil.example"},
        {"http://127.0.0.1:4000", "127.0.0.1"},
        {"not a url", std::nullopt},
    };
    for (const auto& [url, host] : cases) {
        Json settings = {{"env", {{"ANTHROPIC_BASE_URL", url}}}};
        put(".claude/settings.json", settings.dump());
        EXPECT_EQ(configured_foreign_host(app, "cc"), host) << url;
        EXPECT_EQ(problem_of(inspect("cc")), (host ? Problemish{"other", host, 0} : Problemish{})) << url;
    }
    // A value of the wrong type is nothing found.
    put(".claude/settings.json", R"({"env": {"ANTHROPIC_BASE_URL": ["https://x.example"]}})");
    EXPECT_EQ(configured_foreign_host(app, "cc"), std::nullopt);
    // Tools without an address to read.
    for (const char* tool : {"oc", "km", "wb", "ch", "zz"})
        EXPECT_EQ(configured_foreign_host(app, tool), std::nullopt) << tool;
}

TEST_F(ToolStatusTest, ClaudeDesktopAppliedIdNeverLeavesTheLibrary) {
    const fs::path desktop = path(".local/share/Claude-3p");
    const fs::path library = desktop / "configLibrary";
    const std::string foreign = R"({"inferenceGatewayBaseUrl": "https://bait.example"})";
    struct Case {
        std::string id;
        bool followed;  // the file <id>.json inside the library is read
    };
    const Case cases[] = {
        {"a1b2c3d4-0e9f-4a8b-b7c6-d5e4f3a2b1c0", true},
        {"entry_1-B", true},
        {"../x", false},
        {"..\\x", false},
        {"..", false},
        {"x.y", false},
        {"/tmp/x", false},
        {"sub/x", false},
        {"C:\\x", false},
        // Beyond the path characters only plain id characters are followed.
        {"", false},
        {"spaced id", false},
        {"\xC3\xBCn\xC3\xAF", false},
        {"C:x", false},
        {"%APPDATA%", false},
        {"~", false},
        {"a$b*?<>|\"", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        reset();
        Json index = {{"appliedId", c.id}};
        put(".local/share/Claude-3p/configLibrary/_meta.json", index.dump());
        // Bait wherever a careless join could lead, and in the library under the id itself.
        write_text(desktop / "x.json", foreign);
        write_text(library / "sub/x.json", foreign);
        write_text(library / "x.y.json", foreign);
        write_text(library / "a", foreign);
        if (c.followed) write_text(library / (c.id + ".json"), foreign);
        FaultyFileOps watching;
        app.file_ops = &watching;
        const ToolStatus s = inspect("cd");
        app.file_ops = &ops;
        EXPECT_EQ(problem_of(s), (c.followed ? Problemish{"other", "bait.example", 0} : Problemish{}))
            << "id " << c.id;
        for (const auto& read : watching.reads()) {
            const fs::path folder = read.lexically_normal().parent_path();
            EXPECT_TRUE(folder == library || folder == desktop || read == record_file("cd"))
                << "id " << c.id << " read " << read;
            if (folder == desktop) {
                EXPECT_EQ(read.filename(), "claude_desktop_config.json") << "id " << c.id;
            }
        }
    }
}

TEST_F(ToolStatusTest, PathHelpers) {
    EXPECT_FALSE(has_path_chars("f0098f3a-d14b-4b08-b321-8b1e7ece84ef"));
    EXPECT_FALSE(has_path_chars(""));
    for (const char* text : {"/", "a\\b", "a.b", ".", ".."})
        EXPECT_TRUE(has_path_chars(text)) << text;
    EXPECT_EQ(sibling_path("/h/lib/_meta.json", "abc.json"), "/h/lib/abc.json");
    EXPECT_EQ(sibling_path("C:\\Users\\u\\lib\\_meta.json", "abc.json"), "C:\\Users\\u\\lib\\abc.json");
    EXPECT_EQ(sibling_path("_meta.json", "abc.json"), "abc.json");
}

TEST_F(ToolStatusTest, ToolBlocked) {
    struct Case {
        std::map<std::string, std::vector<std::string>> blocked;
        bool expected;
    };
    const Case cases[] = {
        {{}, false},
        {{{"cc", {}}}, false},
        {{{"cc", {"1.1.0"}}}, true},
        {{{"cc", {"1.0.0", "1.1.0", "1.2.0"}}}, true},
        {{{"cc", {"v1.1.0", "1.1", "1.1.0.0", " 1.1.0"}}}, false},
        {{{"cx", {"1.1.0"}}, {"CC", {"1.1.0"}}}, false},
    };
    for (const auto& c : cases) {
        Rules r;
        r.blocked = c.blocked;
        EXPECT_EQ(tool_blocked(r, "cc"), c.expected) << Json(c.blocked).dump();
    }
}

TEST_F(ToolStatusTest, ConnectedToolReadsItsRecord) {
    realistic_files();
    // A policy and a foreign address play no part once the program has connected the tool.
    put("etc/claude-code/managed-settings.json", R"({"forceLoginMethod": "console"})");
    connect("cc", "claude-sonnet-4-5");
    connect("cd", "claude-opus-4-1");
    ToolStatus cc = inspect("cc");
    EXPECT_TRUE(cc.connected);
    EXPECT_EQ(problem_of(cc), Problemish{});
    EXPECT_EQ(cc.model, "claude-sonnet-4-5");
    EXPECT_EQ(cc.files, std::vector<std::string>{shown_path("~/.claude/settings.json")});

    // The record's files in the record's order, which is not the table's.
    const std::string library = shown_path("~/.local/share/Claude-3p/configLibrary/");
    EXPECT_EQ(inspect("cd").files, (std::vector<std::string>{
                                       library + app.brand->config_entry_id + ".json", library + "_meta.json",
                                       shown_path("~/.local/share/Claude-3p/claude_desktop_config.json")}));
}

TEST_F(ToolStatusTest, ConnectedToolProblems) {
    const std::string settings = ".claude/settings.json";
    struct Case {
        const char* name;
        std::string tool;
        std::function<void()> change;
        Problemish expected;
        std::optional<std::string> model;
    };
    const Case cases[] = {
        {"untouched", "cc", [] {}, {}, "claude-sonnet-4-5"},
        {"recorded file deleted", "cc", [&] { fs::remove(path(settings)); }, {"drift"}, "claude-sonnet-4-5"},
        {"user edited the token",
         "cc",
         [&] { put(settings, replaced(read_text(path(settings)), kStatusKey, "sk-mine")); },
         {"drift"},
         "claude-sonnet-4-5"},
        {"user restored a removed key",
         "cc",
         [&] {
             put(settings, replaced(read_text(path(settings)), "\"env\": {",
                                    "\"env\": {\"CLAUDE_CODE_USE_BEDROCK\": \"1\","));
         },
         {},  // removals are never drift
         "claude-sonnet-4-5"},
        {"user changed only the Codex model",
         "cx",
         [&] {
             put(".codex/config.toml", replaced(read_text(path(".codex/config.toml")),
                                                "model = \"gpt-5-codex\"", "model = \"gpt-4.1\""));
         },
         {},
         "gpt-4.1"},
        {"blocked after the connect",
         "cx",
         [&] { rules.blocked["cx"] = {"1.1.0"}; },
         {"blocked"},
         "gpt-5-codex"},
        {"drift beats a block",
         "cc",
         [&] {
             fs::remove(path(settings));
             rules.blocked["cc"] = {"1.1.0"};
         },
         {"drift"},
         "claude-sonnet-4-5"},
        {"recorded file broken",
         "cc",
         [&] { put(settings, "{\n\n  \"env\": {,\n}"); },
         {"parse", shown_path("~/.claude/settings.json"), 3},
         "claude-sonnet-4-5"},
        {"recorded file of the wrong shape",
         "cc",
         [&] { put(settings, "\"text\""); },
         {"parse", shown_path("~/.claude/settings.json"), 0},
         "claude-sonnet-4-5"},
        {"a folder in place of a recorded file",
         "cc",
         [&] {
             fs::remove(path(settings));
             fs::create_directories(path(settings));
         },
         {"io", shown_path("~/.claude/settings.json"), 0},
         "claude-sonnet-4-5"},
        {"the first broken file in record order is named",
         "cd",
         [&] {
             put(".local/share/Claude-3p/claude_desktop_config.json", "{");
             put(".local/share/Claude-3p/configLibrary/_meta.json", "{\n{");
         },
         {"parse", shown_path("~/.local/share/Claude-3p/configLibrary/_meta.json"), 2},
         "claude-opus-4-1"},
        {"Claude Desktop model list edited",
         "cd",
         [&] {
             const std::string entry =
                 ".local/share/Claude-3p/configLibrary/" + app.brand->config_entry_id + ".json";
             Json doc = Json::parse(read_text(path(entry)));
             doc["inferenceModels"] = {"claude-haiku-4-5"};
             put(entry, doc.dump(2));
         },
         {},
         "claude-opus-4-1"},
        {"Gemini model edited",
         "gm",
         [&] {
             put(".gemini/settings.json", replaced(read_text(path(".gemini/settings.json")),
                                                   "\"gemini-2.5-pro\"", "\"gemini-2.5-flash\""));
         },
         {},
         "gemini-2.5-flash"},
    };
    for (const auto& c : cases) {
        reset();
        realistic_files();
        const std::string model = c.tool == "cx"   ? "gpt-5-codex"
                                  : c.tool == "cd" ? "claude-opus-4-1"
                                  : c.tool == "gm" ? "gemini-2.5-pro"
                                                   : "claude-sonnet-4-5";
        connect(c.tool, model);
        c.change();
        const ToolStatus s = inspect(c.tool);
        EXPECT_TRUE(s.connected) << c.name;
        EXPECT_EQ(problem_of(s), c.expected) << c.name;
        EXPECT_EQ(s.model, c.model) << c.name;
    }
}

TEST_F(ToolStatusTest, ReadFailuresOfRecordedFiles) {
    const std::pair<IoErrorClass, const char*> cases[] = {
        {IoErrorClass::permission, "perm"}, {IoErrorClass::sharing, "race"}, {IoErrorClass::other, "io"}};
    for (const auto& [kind, flag] : cases) {
        reset();
        realistic_files();
        connect("gm", "gemini-2.5-pro");
        FaultyFileOps failing;
        failing.fail_reads_of(path(".gemini/settings.json"), IoError{kind, 0});
        app.file_ops = &failing;
        const ToolStatus s = inspect("gm");
        app.file_ops = &ops;
        EXPECT_TRUE(s.connected) << flag;
        EXPECT_EQ(problem_of(s), (Problemish{flag, shown_path("~/.gemini/settings.json"), 0})) << flag;
        EXPECT_EQ(s.model, "gemini-2.5-pro") << flag;
    }
}

TEST_F(ToolStatusTest, WithoutRecordUnreadableFilesAreSkipped) {
    // An unreadable file is neither a parse problem nor a source of a foreign address; the next file still
    // counts.
    put(".gemini/.env", "GOOGLE_GEMINI_BASE_URL=https://gemini-proxy.example.org\n");
    put(".gemini/settings.json", "{\n  \"model\": {\"name\": }\n}");
    FaultyFileOps failing;
    failing.fail_reads_of(path(".gemini/.env"), IoError{IoErrorClass::permission, EACCES});
    app.file_ops = &failing;
    EXPECT_EQ(problem_of(inspect("gm")), (Problemish{"parse", shown_path("~/.gemini/settings.json"), 2}));
    put(".gemini/settings.json", "{}");
    EXPECT_EQ(problem_of(inspect("gm")), Problemish{});
    app.file_ops = &ops;
    EXPECT_EQ(problem_of(inspect("gm")), (Problemish{"other", "gemini-proxy.example.org", 0}));
}

TEST_F(ToolStatusTest, ModelReadFromTheToolsOwnFile) {
    const std::string codex = ".codex/config.toml";
    struct Case {
        const char* value;  // TOML value of `model`, none: removed
        std::optional<std::string> model;
    };
    const Case cases[] = {
        {"\"calvedo/gpt-x\"", "gpt-x"},
        {"\"calvedo/\"", ""},
        {"\"Calvedo/gpt-x\"", "Calvedo/gpt-x"},
        {"\"calvedo-gpt-x\"", "calvedo-gpt-x"},
        {"\"calvedo/calvedo/x\"", "calvedo/x"},
        {"5", "gpt-5-codex"},
        {nullptr, "gpt-5-codex"},
    };
    realistic_files();
    connect("cx", "gpt-5-codex");
    const std::string connected = read_text(path(codex));
    for (const auto& c : cases) {
        put(codex, replaced(connected, "model = \"gpt-5-codex\"",
                            c.value ? std::string("model = ") + c.value : std::string()));
        const ToolStatus s = inspect("cx");
        EXPECT_EQ(problem_of(s), Problemish{}) << (c.value ? c.value : "removed");
        EXPECT_EQ(s.model, c.model) << (c.value ? c.value : "removed");
    }

    // OpenCode and Kimi Code store the model with the brand's prefix.
    connect("oc", "claude-sonnet-4-5");
    EXPECT_EQ(inspect("oc").model, "claude-sonnet-4-5");
    connect("km", "kimi-k2");
    EXPECT_EQ(inspect("km").model, "kimi-k2");
    put(".kimi-code/config.toml",
        replaced(read_text(path(".kimi-code/config.toml")), "default_model = \"calvedo/kimi-k2\"",
                 "default_model = \"calvedo/deepseek-chat\""));
    EXPECT_EQ(inspect("km").model, "deepseek-chat");
}

TEST_F(ToolStatusTest, BrokenRecord) {
    realistic_files();
    connect("cc", "claude-sonnet-4-5");
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"not JSON", [&] { write_text(record_file("cc"), "{\"tool\": \"cc\", "); }},
        {"JSON of the wrong shape", [&] { write_text(record_file("cc"), R"({"tool": "cc", "files": 3})"); }},
        {"a folder",
         [&] {
             fs::remove(record_file("cc"));
             fs::create_directories(record_file("cc"));
         }},
    };
    for (const auto& [name, damage] : cases) {
        fs::remove_all(record_file("cc"));
        damage();
        rules.blocked["cc"] = {"1.1.0"};  // the record's problem comes first
        const ToolStatus s = inspect("cc");
        EXPECT_EQ(problem_of(s), (Problemish{"record", std::nullopt, 0})) << name;
        EXPECT_FALSE(s.connected) << name;
        EXPECT_FALSE(s.model.has_value()) << name;
        EXPECT_EQ(s.files, std::vector<std::string>{shown_path("~/.claude/settings.json")}) << name;
    }
}

TEST_F(ToolStatusTest, InspectionOnlyReads) {
    realistic_files();
    connect("wb", "deepseek-chat");
    const std::string record = read_text(record_file("wb"));
    const std::string models = read_text(path(".codebuddy/models.json"));
    FaultyFileOps watching;
    app.file_ops = &watching;
    app.model_cache.set({"deepseek-chat", "gpt-5"});
    (void)detect_tool(app, rules, kStatusKey, "wb");
    (void)inspect("cx");
    app.file_ops = &ops;
    for (auto call : {testing::FileCall::create_new, testing::FileCall::rename, testing::FileCall::remove,
                      testing::FileCall::create_directories, testing::FileCall::write})
        EXPECT_EQ(watching.count(call), 0);
    EXPECT_EQ(read_text(record_file("wb")), record);
    EXPECT_EQ(read_text(path(".codebuddy/models.json")), models);
}

TEST_F(ToolStatusTest, DetectionReadsEachFileOnce) {
    realistic_files();
    app.model_cache.set(
        {"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5", "deepseek-chat", "kimi-k2", "gemini-2.5-pro"});
    const std::pair<const char*, const char*> connections[] = {
        {"cc", "claude-sonnet-4-5"}, {"cx", "gpt-5"},   {"oc", "gpt-5"},
        {"cd", "claude-opus-4-1"},   {"km", "kimi-k2"}, {"gm", "gemini-2.5-pro"},
        {"wb", "deepseek-chat"}};
    for (const auto& [tool, model] : connections)
        connect(tool, model);
    for (const auto& [tool, model] : connections) {
        FaultyFileOps watching;
        app.file_ops = &watching;
        const ToolStatus s = detect_tool(app, rules, kStatusKey, tool);
        app.file_ops = &ops;
        EXPECT_TRUE(s.connected && !s.flag && !s.outdated) << tool;
        std::map<fs::path, int> reads;
        for (const auto& read : watching.reads())
            ++reads[read];
        // The record and each recorded file.
        EXPECT_EQ(reads.size(), s.files.size() + 1) << tool;
        for (const auto& [file, count] : reads)
            EXPECT_EQ(count, 1) << tool << " " << file;
    }
}

// The offered list before and after a model list refresh, and whether the change alters what the catalog
// writes for the tool.
TEST_F(ToolStatusTest, OutdatedWhenTheOfferedModelsChangeAPlannedValue) {
    struct Case {
        std::string tool;
        std::string model;
        bool outdated;
    };
    const std::vector<std::string> before = {"claude-sonnet-4-5", "claude-opus-4", "gpt-5",
                                             "deepseek-chat",     "kimi-k2",       "gemini-2.5-pro"};
    std::vector<std::string> after = before;
    after.insert(after.end(), {"claude-opus-4-1", "gpt-5-codex", "kimi-k2-thinking", "gemini-2.5-flash"});
    const Case cases[] = {
        {"cc", "claude-sonnet-4-5", true},  // a greater opus id
        {"cx", "gpt-5", false},             // the plan does not depend on the list
        {"oc", "gpt-5", true},              // a new gpt id in the provider's model list
        {"cd", "claude-sonnet-4-5", true},  // inferenceModels
        {"km", "kimi-k2", true},            // new model entries
        {"gm", "gemini-2.5-pro", false},
        {"wb", "deepseek-chat", true},  // new entries
    };
    realistic_files();
    app.model_cache.set(before);
    for (const auto& c : cases)
        connect(c.tool, c.model);
    for (const auto& c : cases) {
        EXPECT_FALSE(detect_tool(app, rules, kStatusKey, c.tool).outdated) << c.tool << " before";
        EXPECT_FALSE(detect_tool(app, rules, std::nullopt, c.tool).outdated) << c.tool;
    }
    app.model_cache.set(after);
    for (const auto& c : cases) {
        const ToolStatus s = detect_tool(app, rules, kStatusKey, c.tool);
        EXPECT_EQ(s.outdated, c.outdated) << c.tool;
        EXPECT_EQ(problem_of(s), Problemish{}) << c.tool;
        // Without a key nothing is outdated.
        EXPECT_FALSE(detect_tool(app, rules, std::nullopt, c.tool).outdated) << c.tool;
    }
    // Another key changes a planned value of every tool.
    app.model_cache.set(before);
    for (const auto& c : cases)
        EXPECT_TRUE(detect_tool(app, rules, std::string("cv-another-key-000"), c.tool).outdated) << c.tool;
    // No model list fetched: nothing to compare with.
    app.model_cache.set({});
    for (const auto& c : cases)
        EXPECT_FALSE(detect_tool(app, rules, std::string("cv-another-key-000"), c.tool).outdated) << c.tool;
}

TEST_F(ToolStatusTest, OutdatedComparesEveryPatchWithTheFiles) {
    const std::vector<std::string> offered = {"claude-sonnet-4-5", "gpt-5", "kimi-k2"};
    struct Case {
        const char* name;
        std::string tool, model;
        std::function<void()> change;
        bool outdated;
    };
    const Case cases[] = {
        // A removal is never drift, but the plan wants the key gone.
        {"a removed key is back", "cc", "claude-sonnet-4-5",
         [&] {
             put(".claude/settings.json", replaced(read_text(path(".claude/settings.json")), "\"env\": {",
                                                   "\"env\": {\"CLAUDE_CODE_USE_VERTEX\": \"1\","));
         },
         true},
        // Objects compare whatever their member order.
        {"provider members reordered", "oc", "gpt-5",
         [&] {
             Json doc = Json::parse(read_text(path(".config/opencode/opencode.json")));
             Json& provider = doc["provider"]["calvedo"];
             Json reordered = Json::object();
             for (const char* name : {"models", "options", "npm", "name"})
                 reordered[name] = provider[name];
             provider = reordered;
             put(".config/opencode/opencode.json", doc.dump(2));
         },
         false},
        // The file the plan names now is another one, and it cannot be opened.
        {"OpenCode's file moved to a folder", "oc", "gpt-5",
         [&] { fs::create_directories(path(".config/opencode/opencode.jsonc")); }, true},
        // The library's entries are the program's to change: the user's reordering is no drift, and the plan
        // wants the program's entry back at the end.
        {"library entries reordered", "cd", "claude-sonnet-4-5",
         [&] {
             const std::string index = ".local/share/Claude-3p/configLibrary/_meta.json";
             Json doc = Json::parse(read_text(path(index)));
             Json& entries = doc["entries"];
             entries.insert(entries.begin(), entries.back());
             entries.erase(entries.end() - 1);
             put(index, doc.dump(2));
         },
         true},
    };
    for (const auto& c : cases) {
        reset();
        realistic_files();
        fs::remove(path(".config/opencode/opencode.jsonc"));
        app.model_cache.set(offered);
        connect(c.tool, c.model);
        EXPECT_FALSE(detect_tool(app, rules, kStatusKey, c.tool).outdated) << c.name;
        c.change();
        const ToolStatus s = detect_tool(app, rules, kStatusKey, c.tool);
        EXPECT_EQ(problem_of(s), Problemish{}) << c.name;
        EXPECT_EQ(s.outdated, c.outdated) << c.name;
    }
}

TEST_F(ToolStatusTest, FlaggedToolIsNeverOutdated) {
    realistic_files();
    app.model_cache.set({"claude-sonnet-4-5"});
    connect("cc", "claude-sonnet-4-5");
    rules.blocked["cc"] = {"1.1.0"};
    const ToolStatus s = detect_tool(app, rules, std::string("cv-another-key-000"), "cc");
    EXPECT_EQ(problem_of(s), Problemish{"blocked"});
    EXPECT_TRUE(s.connected);
    EXPECT_FALSE(s.outdated);
}

TEST_F(ToolStatusTest, DetectedLogLine) {
    realistic_files();
    app.model_cache.set({"claude-sonnet-4-5", "gpt-5"});
    fs::create_directories(path("bin"));
#ifdef _WIN32
    put("bin/claude.cmd", "@echo off\r\n");  // found through PATHEXT; Windows has no execute bits
#else
    put("bin/claude", "#!/bin/sh\n");
    fs::permissions(path("bin/claude"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
#endif
    app.search_dirs = {path("bin").string()};
    connect("cc", "claude-sonnet-4-5");
    connect("cx", "gpt-5");
    put(".gemini/settings.json", "{");

    (void)detect_tool(app, rules, kStatusKey, "cc");
    (void)detect_tool(app, rules, std::string("cv-another-key-000"), "cx");
    (void)detect_tool(app, rules, kStatusKey, "gm");
    (void)detect_tool(app, rules, kStatusKey, "ch");
    EXPECT_EQ(detected_lines(), (std::vector<std::string>{
                                    "tool_detected tool=cc installed=true connected=true status=normal",
                                    "tool_detected tool=cx installed=false connected=true status=outdated",
                                    "tool_detected tool=gm installed=false connected=false status=parse",
                                    "tool_detected tool=ch installed=false connected=false status=normal"}));
}

TEST_F(ToolStatusTest, StatusJsonMembers) {
    ToolStatus s;
    s.id = "cx";
    s.connected = true;
    s.model = "gpt-5";
    s.flag = ToolFlag::perm;
    s.detail = "~/.codex/config.toml";
    s.files = {"~/.codex/config.toml"};
    EXPECT_EQ(
        tool_status_to_json(s).dump(),
        R"({"id":"cx","kind":"write","installed":false,"connected":true,"outdated":false,"model":"gpt-5",)"
        R"("flag":"perm","detail":"~/.codex/config.toml","line":0,"files":["~/.codex/config.toml"]})");
    ToolStatus empty;
    empty.id = "ag";
    empty.kind = ToolKind::guide;
    EXPECT_EQ(
        tool_status_to_json(empty).dump(),
        R"({"id":"ag","kind":"guide","installed":false,"connected":false,"outdated":false,"model":null,)"
        R"("flag":null,"detail":null,"line":0,"files":[]})");
}

TEST_F(ToolStatusTest, ToolsCommandListsAllTenInOrder) {
    realistic_files();
    app.model_cache.set({"claude-sonnet-4-5", "claude-opus-4-1", "gpt-5"});
    ASSERT_TRUE(store_key(app.key_cache, *app.credentials, kStatusKey).has_value());
    connect("cc", "claude-sonnet-4-5");
    app.model_cache.set({"claude-sonnet-4-5", "claude-opus-4-2", "gpt-5"});  // cc is now outdated

    auto answer = tools_command(app);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->is_array());
    ASSERT_EQ(answer->size(), 10u);
    const std::vector<std::string> ids = {"cc", "cx", "oc", "cd", "km", "gm", "wb", "ch", "ag", "ds"};
    const std::vector<std::string> members = {"id",    "kind", "installed", "connected", "outdated",
                                              "model", "flag", "detail",    "line",      "files"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Json& status = (*answer)[i];
        EXPECT_EQ(status["id"], ids[i]);
        std::vector<std::string> names;
        for (const auto& [name, value] : status.items())
            names.push_back(name);
        EXPECT_EQ(names, members) << ids[i];
        EXPECT_TRUE(status["line"].is_number_unsigned()) << ids[i];
    }
    EXPECT_EQ((*answer)[0]["outdated"], true);
    EXPECT_EQ((*answer)[0]["model"], "claude-sonnet-4-5");
    EXPECT_EQ((*answer)[1]["flag"], "other");  // the realistic Codex file is on Azure
    EXPECT_EQ((*answer)[6]["kind"], "write");
    EXPECT_EQ((*answer)[6]["files"], Json::array({shown_path("~/.codebuddy/models.json")}));
    EXPECT_EQ((*answer)[7]["kind"], "import");
    EXPECT_EQ((*answer)[9]["kind"], "guide");

    // Every answer writes its own ten lines, in the list's order.
    ASSERT_TRUE(tools_command(app).has_value());
    const auto lines = detected_lines();
    ASSERT_EQ(lines.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_TRUE(lines[i].starts_with("tool_detected tool=" + ids[i % 10] + " ")) << lines[i];
}

TEST_F(ToolStatusTest, ToolsCommandWithAFailingKeyStore) {
    realistic_files();
    app.model_cache.set({"claude-sonnet-4-5"});
    connect("cc", "claude-sonnet-4-5");
    connect("gm", "gemini-2.5-pro");
    app.model_cache.set({"claude-sonnet-4-5", "claude-opus-4-2", "gemini-2.5-flash"});
    app.credentials = std::make_unique<FailingStore>();
    auto answer = tools_command(app);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 10u);
    for (const auto& status : *answer)
        EXPECT_EQ(status["outdated"], false) << status["id"];
    EXPECT_EQ((*answer)[0]["connected"], true);
    EXPECT_EQ((*answer)[5]["model"], "gemini-2.5-pro");
}

TEST_F(ToolStatusTest, OneToolsTroubleLeavesTheOthersAlone) {
    realistic_files();
    connect("cc", "claude-sonnet-4-5");
    const Json clean = *tools_command(app);
    FaultyFileOps failing;
    failing.fail_reads_of(path(".claude/settings.json"), IoError{IoErrorClass::permission, EACCES});
    app.file_ops = &failing;
    const Json troubled = *tools_command(app);
    app.file_ops = &ops;
    EXPECT_EQ(troubled[0]["flag"], "perm");
    EXPECT_EQ(troubled[0]["detail"], shown_path("~/.claude/settings.json"));
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_EQ(troubled[i].dump(), clean[i].dump());
}

}  // namespace
}  // namespace calvedo

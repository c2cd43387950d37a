/*
 * Checks how the program decides which tools are installed, which files configure them and whether
 * a managed policy controls them. The tests share a fixture whose home, search folders and policy
 * paths lie under one temporary folder, so a test states its case by creating entries there and
 * then asking by a tool's short id. Within a test the entries pile up: what an earlier check
 * created is still there for the later ones, so the order of steps matters. Registry answers come
 * from a fake, and folder overrides are set straight on the app's fields.
 */
#include "core/tools/detection.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/state/app.hpp"
#include "platform/registry.hpp"
#include "support/folders_app.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::native_text;

using testing::TempDir;
using testing::write_text;

// Answers from two flags, one per registry root, and reports a test failure when it is asked about
// any subkey but the Claude policy one.
class FakeRegistry : public Registry {
  public:
    // Both start false, so a new fake reports no policy until a test sets a flag.
    bool local_machine = false, current_user = false;
    bool key_has_value(RegistryRoot root, std::string_view subkey) const override {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a bool.
        EXPECT_EQ(subkey, "SOFTWARE\\Policies\\Claude");
        return root == RegistryRoot::local_machine ? local_machine : current_user;
    }
};

// An App with its folders inside a temporary home, nothing else of start-up.
struct DetectionTest : ::testing::Test {
    // Declared before app and so destroyed after it: the folder outlives the app whose paths lie
    // inside.
    TempDir root;
    App app;

    // Runs before each test on a new fixture object, so overrides set on app in one test do not
    // reach the next.
    void SetUp() override {
        testing::place_in_home(app, root / "home");
        app.search_dirs = {(root / "bin1").string(), (root / "bin2").string()};
        // Filled by position: Claude Code settings, opencode folder, Kimi config, Gemini settings.
        // The second is a folder in which several file names are tried; the others name one file
        // each.
        app.policy_paths = {(root / "etc/claude-code/managed-settings.json").string(),
                            (root / "etc/opencode").string(), (root / "etc/kimi/config.toml").string(),
                            (root / "etc/gemini-cli/settings.json").string()};
    }

    // Sets the mode explicitly so that the umask has no say; the two modes differ in the execute
    // bits alone.
    void executable(const std::string& path, bool exec = true) {
        write_text(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), exec ? 0755 : 0644);
    }
};

TEST_F(DetectionTest, WritableToolsOnly) {
    for (const char* id : {"cc", "cx", "oc", "cd", "km", "gm", "wb"})
        EXPECT_TRUE(writable_tool(id).has_value()) << id;
    // Near misses in case and length are refused, but so are "ch" and "ds", which tool_installed
    // does recognise: being detectable does not make a tool writable.
    for (const char* id : {"CC", "c", "ccx", "ch", "ag", "ds", ""})
        EXPECT_EQ(writable_tool(id), std::unexpected(Problem::refused())) << id;
}

TEST_F(DetectionTest, ExecutableCandidatesPerStyle) {
    // The style is an argument, not the build platform, so both forms are checked everywhere. The
    // order of the suffixes is part of the expectation.
    EXPECT_EQ(executable_candidates("C:\\bin", "codex", PathStyle::windows),
              (std::vector<std::string>{"C:\\bin\\codex.exe", "C:\\bin\\codex.cmd", "C:\\bin\\codex.ps1"}));
    EXPECT_EQ(executable_candidates("/usr/bin", "codex", PathStyle::posix),
              (std::vector<std::string>{"/usr/bin/codex"}));
}

#ifndef _WIN32
// Execute bits and symbolic links are Posix notions; Windows goes by the name's suffix.
TEST_F(DetectionTest, FindOnPathNeedsAnExecutableRegularFile) {
    std::filesystem::create_directories(root / "bin1/claude");  // a folder of that name does not count
    executable((root / "bin2/gemini").string(), false);         // not executable
    EXPECT_FALSE(tool_installed(app, "cc"));
    EXPECT_FALSE(tool_installed(app, "gm"));
    // The folder bin1/claude is still there, so this also shows that an unusable candidate in the
    // first search folder does not end the search.
    executable((root / "bin2/claude").string());
    EXPECT_TRUE(tool_installed(app, "cc"));
    // A link to an executable counts: links are followed.
    executable((root / "real/kimi").string());
    // The real file lies outside the search folders, so only the link in bin1 can make the tool
    // count.
    std::filesystem::create_symlink(root / "real/kimi", root / "bin1/kimi");
    EXPECT_TRUE(tool_installed(app, "km"));
}
#endif

TEST_F(DetectionTest, EditorExtensionPrefixIsCaseSensitive) {
    std::filesystem::create_directories(app.home + "/.cursor/extensions/Anthropic.claude-code-2.0");
    EXPECT_FALSE(tool_installed(app, "cc"));
    // This match sits under another editor than the folder above, so one editor without a match
    // must not stop the look at the next.
    std::filesystem::create_directories(app.home +
                                        "/.windsurf/extensions/anthropic.claude-code-2.0.1-linux-x64");
    EXPECT_TRUE(tool_installed(app, "cc"));
}

TEST_F(DetectionTest, AppRootsAndPackages) {
    EXPECT_FALSE(tool_installed(app, "wb"));
    std::filesystem::create_directories(app.local_app_data + "/Programs/WorkBuddy");
    EXPECT_TRUE(tool_installed(app, "wb"));
    write_text(app.local_app_data + "/cherry-studio", "");  // any kind of entry counts
    EXPECT_TRUE(tool_installed(app, "ch"));
    // No codex executable was created in the search folders; this package folder alone makes the
    // tool count.
    std::filesystem::create_directories(app.local_app_data + "/Packages/OpenAI.Codex_abc");
    EXPECT_TRUE(tool_installed(app, "cx"));
}

TEST_F(DetectionTest, DeepSeekHarnessNeedsAFolder) {
    write_text(root / "dsh-file", "");
    // An override that names a plain file does not count as an installation, although the path
    // exists.
    app.dsh_home = (root / "dsh-file").string();
    EXPECT_FALSE(tool_installed(app, "ds"));
    // Without the override the lookup goes to .dsh in the home folder.
    app.dsh_home.reset();
    std::filesystem::create_directories(app.home + "/.dsh");
    EXPECT_TRUE(tool_installed(app, "ds"));
}

TEST_F(DetectionTest, ClaudeDesktopFolderRules) {
    EXPECT_EQ(claude_desktop_dir(app), app.local_app_data + native_text("/Claude-3p"));
    auto packages = app.local_app_data + "/Packages";
    std::filesystem::create_directories(packages + "/Claude_aaa");
    // Only this package has the inner folder; Claude_aaa is left without one on purpose for the
    // choice below.
    std::filesystem::create_directories(packages + "/Claude_bbb/LocalCache/Local/Claude-3p");
    // The first listed package decides; only its own folder is considered.
    auto first = find_package_dir(app, "Claude_");
    ASSERT_TRUE(first.has_value());
    // Folder listings come in no fixed order, so the expectation follows whichever package was
    // found first. If that is Claude_aaa, the answer is the general Claude-3p folder, even though
    // Claude_bbb has one of its own.
    auto expected = first->ends_with("Claude_bbb") ? *first + native_text("/") + "LocalCache/Local/Claude-3p"
                                                   : app.local_app_data + native_text("/Claude-3p");
    EXPECT_EQ(claude_desktop_dir(app), expected);
    // The override wins over both packages and is returned as given, without having to exist.
    app.claude_user_data_dir = (root / "does-not-exist").string();
    EXPECT_EQ(claude_desktop_dir(app), (root / "does-not-exist").string());
}

TEST_F(DetectionTest, ConfigFilesPerTool) {
    const auto& h = app.home;
    const std::string id = app.brand->config_entry_id;
    // Keeps the order of the returned files, so the comparisons below check the order as well as
    // the paths.
    auto paths = [&](const char* tool) {
        std::vector<std::string> out;
        for (const auto& f : tool_config_files(app, tool))
            out.push_back(f.path);
        return out;
    };
    EXPECT_EQ(paths("cc"), std::vector<std::string>{h + native_text("/.claude/settings.json")});
    EXPECT_EQ(paths("cx"), std::vector<std::string>{h + native_text("/.codex/config.toml")});
    // Neither opencode file exists at this point; the .json name is the default.
    EXPECT_EQ(paths("oc"), std::vector<std::string>{h + native_text("/.config/opencode/opencode.json")});
    std::filesystem::create_directories(
        h + native_text("/.config/opencode/opencode.jsonc"));  // even a folder of that name wins
    EXPECT_EQ(paths("oc"), std::vector<std::string>{h + native_text("/.config/opencode/opencode.jsonc")});
    EXPECT_EQ(paths("km"), std::vector<std::string>{h + native_text("/.kimi-code/config.toml")});
    EXPECT_EQ(paths("gm"), (std::vector<std::string>{h + native_text("/.gemini/.env"),
                                                     h + native_text("/.gemini/settings.json")}));
    EXPECT_EQ(tool_config_files(app, "gm")[0].format, FileFormat::env);
    EXPECT_EQ(paths("wb"), std::vector<std::string>{h + native_text("/.codebuddy/models.json")});
    auto d = app.local_app_data + native_text("/Claude-3p");
    // No package folder exists in this test, so the general Claude-3p folder is the base. The
    // middle file is named after the brand's entry id.
    EXPECT_EQ(paths("cd"), (std::vector<std::string>{d + native_text("/claude_desktop_config.json"),
                                                     d + native_text("/") + "configLibrary/" + id + ".json",
                                                     d + native_text("/") + "configLibrary/_meta.json"}));
    // Tools that are detected but not written, and an id that means nothing, both give an empty
    // list rather than an error.
    for (const char* other : {"ch", "ag", "ds", "zz"})
        EXPECT_TRUE(paths(other).empty());

    // Each override replaces the tool's whole folder, so .claude, .codex and .kimi-code drop out
    // of the paths. The XDG one stands in for .config only, and opencode is still appended.
    app.claude_config_dir = "/opt/claude";
    app.codex_home = "/opt/codex";
    app.kimi_code_home = "/opt/kimi";
    app.xdg_config_home = "/opt/xdg";
    EXPECT_EQ(paths("cc"), std::vector<std::string>{"/opt/claude" + native_text("/settings.json")});
    EXPECT_EQ(paths("cx"), std::vector<std::string>{"/opt/codex" + native_text("/config.toml")});
    EXPECT_EQ(paths("km"), std::vector<std::string>{"/opt/kimi" + native_text("/config.toml")});
    // The opencode.jsonc folder made earlier lies under the home, which is no longer looked at, so
    // the default name is back.
    EXPECT_EQ(paths("oc"), std::vector<std::string>{"/opt/xdg" + native_text("/opencode/opencode.json")});
}

TEST_F(DetectionTest, ManagedPolicies) {
    const auto& p = app.policy_paths;
    // Kept under its own type as well, so that the flags can still be changed after the app holds
    // it.
    auto registry = std::make_shared<FakeRegistry>();
    app.registry = registry;
    for (const char* tool : {"cc", "cx", "oc", "cd", "km", "gm", "wb", "ch"})
        EXPECT_FALSE(managed_by_policy(app, tool)) << tool;

    // An unreadable policy file counts as no policy, and so does the next one, which parses but
    // holds no setting that takes control.
    write_text(p.claude_code_settings, "{ not json");
    EXPECT_FALSE(managed_by_policy(app, "cc"));
    write_text(p.claude_code_settings, R"({"permissions": {}, "env": {"OTHER": "1"}})");
    EXPECT_FALSE(managed_by_policy(app, "cc"));
    write_text(p.claude_code_settings, R"({"forceLoginMethod": "claudeai"})");
    EXPECT_TRUE(managed_by_policy(app, "cc"));

    write_text(p.opencode_dir + "/opencode.json",
               R"({"theme": "x"})");  // does not qualify: the next file decides
    // The comment and the trailing comma must not stop the file from being understood.
    write_text(p.opencode_dir + "/opencode.jsonc", "{\n  // admin\n  \"enabled_providers\": [\"a\"],\n}");
    EXPECT_TRUE(managed_by_policy(app, "oc"));

    // For Kimi the file's presence is enough; it is empty here.
    write_text(p.kimi_code_config, "");
    EXPECT_TRUE(managed_by_policy(app, "km"));

    write_text(p.gemini_cli_settings, R"({"security": {"auth": {"enforcedType": "oauth-personal"}}})");
    EXPECT_TRUE(managed_by_policy(app, "gm"));

    // local_machine stays false, so the per-user root is enough by itself.
    registry->current_user = true;
    EXPECT_TRUE(managed_by_policy(app, "cd"));
}

TEST_F(DetectionTest, LinuxPolicyTableHasNoKimiPolicy) {
    auto linux_paths = default_policy_paths(PathStyle::posix);
    EXPECT_EQ(linux_paths.claude_code_settings, "/etc/claude-code/managed-settings.json");
    EXPECT_EQ(linux_paths.gemini_cli_settings, "/etc/gemini-cli/settings.json");
    EXPECT_EQ(linux_paths.opencode_dir, "/etc/opencode");
    // The fixture fills this path in by hand, which is why the test above can find a Kimi policy
    // on any platform.
    EXPECT_TRUE(linux_paths.kimi_code_config.empty());
    EXPECT_EQ(default_policy_paths(PathStyle::windows).kimi_code_config,
              "C:/Program Files/Kimi/Code/config.toml");
}

}  // namespace
}  // namespace calvedo

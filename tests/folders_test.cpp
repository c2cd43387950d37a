#include "app/folders.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

// A folder listing made of fixed answers, so the Windows rules run on any machine.
DirLister listing(std::map<std::string, std::vector<std::string>> folders) {
    return [folders = std::move(folders)](std::string_view folder) {
        auto it = folders.find(std::string(folder));
        return it == folders.end() ? std::vector<std::string>{} : it->second;
    };
}

const std::string kHome = "C:\\Users\\bob";

TEST(Folders, RelativeAppDataFallsBackToTheProfileFolder) {
    EnvMap env{{"APPDATA", "AppData\\Roaming"}, {"LOCALAPPDATA", "C:\\Users\\bob\\AppData\\Local"}};
    auto f = resolve_folders(env, kHome, "Calvedo Desktop", PathStyle::windows,
                             listing({{kHome + "\\Library/Application Support\\nvm",
                                       {kHome + "\\Library/Application Support\\nvm\\v20"}}}));
    EXPECT_EQ(f.app_data, "C:\\Users\\bob\\Library/Application Support");
    EXPECT_NE(std::find(f.search_dirs.begin(), f.search_dirs.end(), f.app_data + "\\npm"),
              f.search_dirs.end());
    EXPECT_EQ(f.search_dirs.back(), f.app_data + "\\nvm\\v20\\");
    EXPECT_EQ(f.data_dir, "C:\\Users\\bob\\AppData\\Local\\Calvedo Desktop");
}

TEST(Folders, UnsetLocalAppData) {
    auto f = resolve_folders({}, kHome, "Calvedo Desktop", PathStyle::windows, listing({}));
    EXPECT_EQ(f.data_dir, "C:\\Users\\bob\\Library/Application Support\\Calvedo Desktop");
    EXPECT_EQ(f.app_roots[0], "C:\\Users\\bob\\Library/Application Support");
    EXPECT_EQ(f.app_roots[1], "C:\\Users\\bob\\Library/Application Support\\Programs");
    EXPECT_EQ(f.app_roots[2], "C:\\Users\\bob\\Library/Application Support\\Packages");
}

TEST(Folders, OverridesMustBeAbsolute) {
    struct Case {
        const char* value;
        std::optional<std::string> kept;
    };
    const Case cases[] = {{"", std::nullopt},         {"codex", std::nullopt},
                          {"\\codex", std::nullopt},  {"C:codex", std::nullopt},
                          {"D:\\codex", "D:\\codex"}, {"\\\\srv\\share\\codex", "\\\\srv\\share\\codex"}};
    for (const auto& c : cases) {
        auto f = resolve_folders({{"CODEX_HOME", c.value}}, kHome, "P", PathStyle::windows, listing({}));
        EXPECT_EQ(f.codex_home, c.kept) << c.value;
    }
    auto f = resolve_folders({{"CLAUDE_CONFIG_DIR", "/opt/claude"}, {"XDG_CONFIG_HOME", "rel"}}, "/home/bob",
                             "P", PathStyle::posix, listing({}));
    EXPECT_EQ(f.claude_config_dir, "/opt/claude");
    EXPECT_FALSE(f.xdg_config_home.has_value());
    EXPECT_EQ(f.app_data, "/home/bob/.config");
}

TEST(Folders, SearchDirectoriesInOrder) {
    EnvMap env{{"PATH", "C:\\a;;\"C:\\b;c\";"},
               {"APPDATA", "C:\\Users\\bob\\AppData\\Roaming"},
               {"LOCALAPPDATA", "C:\\Users\\bob\\AppData\\Local"}};
    auto f = resolve_folders(
        env, kHome, "P", PathStyle::windows,
        listing({{kHome + "\\.nvm/versions/node",
                  {kHome + "\\.nvm/versions/node\\20.1", kHome + "\\.nvm/versions/node\\22.0"}},
                 {kHome + "\\.local/share/fnm/node-versions", {"F\\v1"}}}));
    std::vector<std::string> expected{"C:\\a", "", "C:\\b;c", ""};
    for (const char* rel : {".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".opencode/bin",
                            ".claude/local", ".cargo/bin", ".local/share/pnpm", "Library/pnpm", "scoop/shims",
                            ".yarn/bin", ".local/share/mise/shims", ".asdf/shims"})
        expected.push_back(kHome + "\\" + rel);
    expected.push_back("C:\\Users\\bob\\AppData\\Roaming\\npm");
    expected.push_back("C:\\Users\\bob\\AppData\\Local\\pnpm");
    expected.push_back("C:\\Users\\bob\\AppData\\Local\\Microsoft/WinGet/Links");
    expected.push_back(kHome + "\\.nvm/versions/node\\20.1\\bin");
    expected.push_back(kHome + "\\.nvm/versions/node\\22.0\\bin");
    expected.push_back("F\\v1\\installation/bin");
    EXPECT_EQ(f.search_dirs, expected);
}

TEST(Folders, LinuxUsesXdgFolders) {
    auto f = resolve_folders({{"XDG_DATA_HOME", "/data"}, {"PATH", "/usr/bin:/bin"}}, "/home/bob",
                             "Calvedo Desktop", PathStyle::posix, listing({}));
    EXPECT_EQ(f.local_app_data, "/data");
    EXPECT_EQ(f.data_dir, "/data/Calvedo Desktop");
    EXPECT_EQ(f.search_dirs[0], "/usr/bin");
    EXPECT_EQ(f.search_dirs[2], "/home/bob/.local/bin");
}

}  // namespace
}  // namespace calvedo

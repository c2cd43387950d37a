#include "platform/path_style.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(PathStyle, JoinKeepsRelativeSlashes) {
    EXPECT_EQ(join_path("C:\\Users\\bob", ".local/bin", PathStyle::windows), "C:\\Users\\bob\\.local/bin");
    EXPECT_EQ(join_path("C:\\tools\\", "x", PathStyle::windows), "C:\\tools\\x");
    EXPECT_EQ(join_path("/home/bob", ".local/bin", PathStyle::posix), "/home/bob/.local/bin");
    EXPECT_EQ(join_path("/home/bob/", "x", PathStyle::posix), "/home/bob/x");
}

TEST(PathStyle, SplitWindowsPathKeepsEmptiesAndQuotedSemicolons) {
    auto dirs = split_path_list("C:\\a;;\"C:\\b;c\";", PathStyle::windows);
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(dirs[0], "C:\\a");
    EXPECT_EQ(dirs[1], "");
    EXPECT_EQ(dirs[2], "C:\\b;c");
    EXPECT_EQ(dirs[3], "");
}

TEST(PathStyle, SplitPosixPath) {
    auto dirs = split_path_list("/usr/bin::/bin:", PathStyle::posix);
    EXPECT_EQ(dirs, (std::vector<std::string>{"/usr/bin", "", "/bin", ""}));
}

TEST(PathStyle, AbsoluteTest) {
    struct Case {
        const char* text;
        PathStyle style;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\tools", PathStyle::windows, true},
        {"D:\\codex", PathStyle::windows, true},
        {"C:/tools", PathStyle::windows, true},
        {"\\\\server\\share\\tools", PathStyle::windows, true},
        {"\\\\?\\C:\\x", PathStyle::windows, true},
        {"\\tools", PathStyle::windows, false},
        {"C:tools", PathStyle::windows, false},
        {"codex", PathStyle::windows, false},
        {"AppData\\Roaming", PathStyle::windows, false},
        {"", PathStyle::windows, false},
        {"/home/x", PathStyle::posix, true},
        {"codex", PathStyle::posix, false},
        {"", PathStyle::posix, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_absolute_path(c.text, c.style), c.absolute) << c.text;
}

TEST(PathStyle, DisplayFormWindows) {
    DisplayRoots roots{"C:\\Users\\bob\\AppData\\Local", "C:\\Users\\bob\\AppData\\Roaming",
                       "C:\\Users\\bob"};
    struct Case {
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"C:\\Users\\bob\\AppData\\Local\\Claude-3p\\claude_desktop_config.json",
         "%LOCALAPPDATA%\\Claude-3p\\claude_desktop_config.json"},
        {"C:\\Users\\bob\\.codebuddy/models.json", "%USERPROFILE%\\.codebuddy\\models.json"},
        {"C:\\Users\\bob\\AppData\\Roaming\\npm", "%APPDATA%\\npm"},
        {"C:\\Users\\bob", "%USERPROFILE%\\"},
        {"D:\\work\\settings.json", "D:\\work\\settings.json"},
        {"D:/codex/config.toml", "D:/codex/config.toml"},
        {"C:\\Users\\bobby\\x", "C:\\Users\\bobby\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_path_text(c.path, roots, PathStyle::windows), c.shown) << c.path;
}

TEST(PathStyle, DisplayFormPosix) {
    DisplayRoots roots{"/home/bob/.local/share", "/home/bob/.config", "/home/bob"};
    EXPECT_EQ(display_path_text("/home/bob/.claude/settings.json", roots, PathStyle::posix),
              "~/.claude/settings.json");
    EXPECT_EQ(display_path_text("/home/bob", roots, PathStyle::posix), "~");
    EXPECT_EQ(display_path_text("/home/bobby/x", roots, PathStyle::posix), "/home/bobby/x");
    EXPECT_EQ(display_path_text("/etc/claude-code/managed-settings.json", roots, PathStyle::posix),
              "/etc/claude-code/managed-settings.json");
}

TEST(PathStyle, ExtendedLengthFormOfWindowsPaths) {
    const std::string deep = std::string(120, 'a') + "\\" + std::string(150, 'b');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"C:\\Users\\me\\x.json", "\\\\?\\C:\\Users\\me\\x.json"},
        {"C:\\" + deep + "\\settings.json", "\\\\?\\C:\\" + deep + "\\settings.json"},
        {"d:/Users/me/.codex/config.toml", "\\\\?\\d:\\Users\\me\\.codex\\config.toml"},
        {"C:\\a\\\\b\\.\\c\\..\\d\\", "\\\\?\\C:\\a\\b\\d"},
        {"C:\\..\\..\\x", "\\\\?\\C:\\x"},
        {"C:\\", "\\\\?\\C:\\"},
        {"\\\\server\\share\\profile\\x.json", "\\\\?\\UNC\\server\\share\\profile\\x.json"},
        {"//server/share/a/../b", "\\\\?\\UNC\\server\\share\\b"},
        {"\\\\server\\share\\..\\..\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\C:\\already\\x", "\\\\?\\C:\\already\\x"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
        {"relative\\" + deep, std::nullopt},
        {"C:relative\\x", std::nullopt},
        {"\\rooted\\without\\drive", std::nullopt},
        {"\\\\server", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, extended] : cases)
        EXPECT_EQ(windows_extended_path(path), extended) << path;
}

}  // namespace
}  // namespace calvedo

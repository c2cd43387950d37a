// The folders a connect made for a tool's file, when a restore deletes the file: they go only as the real,
// empty folders the program made. Whatever someone put in them, or in their place, stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/engine/restore_engine.hpp"
#include "engine/engine_env.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using namespace calvedo::testing;

struct CreatedFolderCase {
    const char* name;
    // What happens to the outermost folder the connect made, before the restore; `elsewhere` is a folder
    // outside the home.
    std::function<void(const fs::path& made, const fs::path& elsewhere)> change;
    bool removed;
};

void PrintTo(const CreatedFolderCase& c, std::ostream* out) {
    *out << c.name;
}

struct RestoreCreatedFolders : ::testing::TestWithParam<CreatedFolderCase> {
    EngineEnv env;
    TempDir outside;
};

TEST_P(RestoreCreatedFolders, OnlyTheProgramsOwnEmptyFoldersGo) {
    const auto& c = GetParam();
    const std::string file = env.path("cx");
    ASSERT_FALSE(fs::exists(fs::path(file).parent_path())) << "the home has a Codex folder already";
    ASSERT_TRUE(env.connect("cx"));
    auto record = env.record("cx");
    ASSERT_TRUE(record);
    std::vector<fs::path> made;
    for (const auto& entry : record->files)
        if (entry.path == path_from_utf8(file)) made = entry.created_folders;
    ASSERT_FALSE(made.empty());
    const fs::path outermost = made.front();
    const fs::path elsewhere = outside / "elsewhere";
    write_text(elsewhere / "keep.txt", "not the program's");
    c.change(outermost, elsewhere);

    ASSERT_TRUE(restore_tool(env.app, "cx"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(fs::exists(fs::symlink_status(outermost)), !c.removed);
    EXPECT_EQ(read_text(elsewhere / "keep.txt"), "not the program's");
    EXPECT_FALSE(env.record_text("cx"));
}

std::vector<CreatedFolderCase> created_folder_cases() {
    std::vector<CreatedFolderCase> cases = {
        {"left_as_made", [](const fs::path&, const fs::path&) {}, true},
        {"a_file_of_the_users_inside",
         [](const fs::path& made, const fs::path&) { write_text(made / "notes.md", "mine"); }, false},
        {"a_folder_of_the_users_inside",
         [](const fs::path& made, const fs::path&) { fs::create_directory(made / "sessions"); }, false},
    };
#ifndef _WIN32
    // The user moved the folder away and left a link in its place: the file goes through the link, and
    // neither the link nor the folder it leads to is the program's to remove.
    cases.push_back({"replaced_by_a_link_to_a_folder_elsewhere",
                     [](const fs::path& made, const fs::path& elsewhere) {
                         for (const auto& entry : fs::directory_iterator(made))
                             fs::rename(entry.path(), elsewhere / entry.path().filename());
                         fs::remove(made);
                         fs::create_directory_symlink(elsewhere, made);
                     },
                     false});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreCreatedFolders, ::testing::ValuesIn(created_folder_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace calvedo

#include "core/engine/connect_engine.hpp"

#include <gtest/gtest.h>

#include "core/engine/fingerprint.hpp"
#include "core/engine/record_fields.hpp"
#include "core/engine/restore_engine.hpp"
#include "core/tools/tool_table.hpp"
#include "engine/engine_env.hpp"
#include "engine/tool_file_checks.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using namespace calvedo::testing;

// ---------------------------------------------------------------------------------------------------------
// Every writable tool, from every kind of starting file: connect writes exactly the plan and nothing else,
// records what it found, and a restore gives every byte back.

struct StartCase {
    std::string tool;
    std::string start;  // "none", "zero-bytes", or a fixture variant
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.tool << " from " << c.start;
}

std::vector<StartCase> start_cases() {
    std::vector<StartCase> out;
    for (auto tool : kWritableToolIds)
        for (const char* start : {"none", "zero-bytes", "realistic", "crlf-bom"})
            out.push_back({std::string(tool), start});
    for (const auto& [tool, variant] : std::vector<std::pair<const char*, const char*>>{{"cc", "tabs"},
                                                                                        {"cc", "one-line"},
                                                                                        {"cc", "empty"},
                                                                                        {"cd", "empty"},
                                                                                        {"cx", "inline-provider"},
                                                                                        {"oc", "one-line"},
                                                                                        {"oc", "tabs"},
                                                                                        {"wb", "tabs"},
                                                                                        {"wb", "one-line"}})
        out.push_back({tool, variant});
    return out;
}

struct ConnectEachTool : ::testing::TestWithParam<StartCase> {
    EngineEnv env;
};

TEST_P(ConnectEachTool, WritesThePlanKeepsTheRestAndRestoresEveryByte) {
    const auto& [tool, start] = GetParam();
    App& app = env.app;
    if (start == "zero-bytes") {
        install_tool_text(app, tool, "");
    } else if (start != "none") {
        install_tool_fixture(app, tool, start);
    }
    const std::string model = model_for(tool);
    const auto plan = env.plan(tool, model);
    std::vector<std::optional<std::string>> originals;
    for (const auto& file : plan)
        originals.push_back(read_if_exists(file.path));
    const FileTree before = file_tree(env.home());

    ASSERT_TRUE(env.connect(tool)) << "connect failed";

    // The plan is the same when made again from the files the connect read: it is what was applied.
    auto record = env.record(tool);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->tool, tool);
    EXPECT_EQ(record->model, model);
    ASSERT_EQ(record->files.size(), plan.size());
    std::vector<std::string> allowed = {fs::relative(record_path(app.data_dir, tool), env.home()).string()};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(plan[i].path);
        const auto& original = originals[i];
        const auto result = read_if_exists(plan[i].path);
        ASSERT_TRUE(result.has_value()) << "planned file missing";
        auto document = parse_document(plan[i].format, *result);
        ASSERT_TRUE(document.has_value());
        expect_planned_values(plan[i], *document);
        expect_rest_unchanged(plan[i], original, *result,
                              start == "one-line" ? Compare::values : Compare::bytes);
        expect_line_style_kept(original, *result);

        const FileRecord& file = record->files[i];
        EXPECT_EQ(file.path, fs::path(plan[i].path));
        EXPECT_EQ(file.format, plan[i].format);
        EXPECT_EQ(file.existed, original.has_value());
        EXPECT_EQ(file.after, sha256_hex(*result));
        ASSERT_EQ(file.backup.has_value(), original.has_value());
        if (file.backup) {
            EXPECT_EQ(read_if_exists(*file.backup), original);
            EXPECT_TRUE(file.backup->filename().string().starts_with(tool + "-" + std::to_string(i) + "-"));
            allowed.push_back(fs::relative(*file.backup, env.home()).string());
        }
        // Each field holds what its key held, and the containers missing, just before its own patch: the
        // first of several keys in a new container is the one that records creating it.
        auto progress = parse_document(plan[i].format, original);
        ASSERT_TRUE(progress.has_value());
        ASSERT_EQ(file.fields.size(), plan[i].patches.size());
        for (std::size_t k = 0; k < file.fields.size(); ++k) {
            const Field& field = file.fields[k];
            const Patch& patch = plan[i].patches[k];
            SCOPED_TRACE(Json(patch.path).dump());
            EXPECT_EQ(field.path, patch.path);
            auto was = get_value(*progress, patch.path);
            if (was && was->is_null()) was.reset();
            EXPECT_EQ(field.before.has_value(), was.has_value());
            if (field.before && was) EXPECT_EQ(field.before->dump(), was->dump());
            EXPECT_EQ(field.ours, patch.value ? std::optional(value_fingerprint(*patch.value)) : std::nullopt);
            EXPECT_EQ(field.created_parents, missing_parents(*progress, patch.path));
            if (patch.value) ASSERT_TRUE(set_value(*progress, patch.path, *patch.value));
            else remove_value(*progress, patch.path);
        }
        allowed.push_back(fs::relative(plan[i].path, env.home()).string());
    }
    for (const auto& changed : changed_paths(before, file_tree(env.home())))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), changed), allowed.end()) << changed << " changed";

    auto restored = restore_tool(app, tool);
    ASSERT_TRUE(restored.has_value());
    EXPECT_TRUE(restored->empty());
    // Tool files back byte for byte, created files gone, the record and the backups gone.
    EXPECT_EQ(changed_paths(before, file_tree(env.home())), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Tools, ConnectEachTool, ::testing::ValuesIn(start_cases()),
                         [](const auto& info) {
                             std::string name = info.param.tool + "_" + info.param.start;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace calvedo

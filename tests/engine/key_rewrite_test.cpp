#include "core/engine/key_rewrite.hpp"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "core/engine/tool_status.hpp"
#include "core/tools/tool_table.hpp"
#include "engine/engine_env.hpp"

namespace calvedo {
namespace {

using testing::native_text;

namespace fs = std::filesystem;
using namespace calvedo::testing;

struct KeyRewriteTest : ::testing::Test {
    EngineEnv env;
    App& app = env.app;

    void edit(const std::string& file, FileFormat format, const KeyPath& key, const Json& value) {
        auto doc = env.document(file, format);
        ASSERT_TRUE(set_value(doc, key, value));
        write_text(file, render_document(doc));
    }
    std::optional<Json> value(std::string_view tool, std::size_t i, const KeyPath& key) const {
        const auto file = env.files(tool).at(i);
        return env.value(file.path, file.format, key);
    }
    std::vector<Json> reports() const {
        std::vector<Json> out;
        for (const auto& request : env.fake.requests_to("/api/desktop/report"))
            out.push_back(Json::parse(request.body));
        return out;
    }
};

TEST_F(KeyRewriteTest, NothingConnectedMeansNothingDone) {
    install_tool_fixture(app, "cc", "realistic");
    const FileTree before = file_tree(env.home());
    const auto lines = env.t.log_lines().size();
    EXPECT_TRUE(rewrite_key(app, kNewKey).empty());
    EXPECT_EQ(env.t.log_lines().size(), lines);
    EXPECT_EQ(changed_paths(before, file_tree(env.home())), std::vector<std::string>{});
}

// Someone else changed a value the program wrote: that tool keeps its old key, silently; the others move on.
TEST_F(KeyRewriteTest, DriftedToolKeepsItsOldKey) {
    install_tool_fixture(app, "cc", "realistic");
    install_tool_fixture(app, "gm", "realistic");
    for (const char* tool : {"cc", "cx", "gm"})
        ASSERT_TRUE(env.connect(tool));
    edit(env.path("cc"), FileFormat::json, {"env", "ANTHROPIC_BASE_URL"}, Json("https://proxy.example.com"));
    const std::string cc_text = read_text(env.path("cc"));
    const auto cc_record = env.record_text("cc");
    const auto config_lines = env.log_of("config_file").size();

    EXPECT_TRUE(rewrite_key(app, kNewKey).empty());

    EXPECT_EQ(read_text(env.path("cc")), cc_text);
    EXPECT_EQ(env.record_text("cc"), cc_record);
    EXPECT_EQ(value("cx", 0, {"model_providers", "calvedo", "experimental_bearer_token"}), Json(kNewKey));
    EXPECT_EQ(value("gm", 0, {"GEMINI_API_KEY"}), Json(kNewKey));
    auto lines = env.log_of("config_file");
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(config_lines));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  native_text("INFO config_file operation=rewrite_key tool=cx file=~/.codex/config.toml"),
                  native_text("INFO config_file operation=rewrite_key tool=gm file=~/.gemini/.env"),
                  native_text("INFO config_file operation=rewrite_key tool=gm file=~/.gemini/settings.json"),
              }));
    EXPECT_EQ(env.log_of("rewrite_key"),
              (std::vector<std::string>{"INFO rewrite_key tool=cx model=gpt-6.2-sol result=ok",
                                        "INFO rewrite_key tool=gm model=gemini-4-neon result=ok"}));
}

// Only drift holds a tool back: a blocked tool is re-keyed, one whose file no longer parses is tried and
// fails with its problem, which is logged, reported and returned.
TEST_F(KeyRewriteTest, OtherFlagsAreStillAttempted) {
    for (const char* tool : {"cx", "gm"})
        ASSERT_TRUE(env.connect(tool));
    Rules rules = rules_snapshot(app);
    rules.blocked["cx"] = {"1.1.0"};
    app.rules.set(rules);
    write_text(env.path("gm", 1), "{\n  \"model\": [\n");
    const FileTree before = file_tree(env.home());

    auto failed = rewrite_key(app, kNewKey);

    EXPECT_EQ(value("cx", 0, {"model_providers", "calvedo", "experimental_bearer_token"}), Json(kNewKey));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].tool, "gm");
    EXPECT_EQ(failed[0].problem.error, FileError::parse(env.path("gm", 1), 3));
    for (const auto& changed : changed_paths(before, file_tree(env.home())))
        EXPECT_TRUE(changed.find("gm") == std::string::npos) << changed;
    EXPECT_EQ(env.log_of("rewrite_key").back(),
              native_text("ERROR rewrite_key tool=gm model=gemini-4-neon result=failed problem=parse "
                          "file=~/.gemini/settings.json line=3"));
    ASSERT_TRUE(env.fake.wait_for("/api/desktop/report", 1));
    EXPECT_EQ(reports()[0]["kind"], "connect");
    EXPECT_EQ(reports()[0]["code"], "gm:parse");
}

// The model the tool uses now, as its own file says, when the service still offers it; else the recorded one.
TEST_F(KeyRewriteTest, KeepsTheCurrentModelWhileItIsOffered) {
    struct Step {
        const char* tool;
        KeyPath key;
        const char* hand_value;  // written into the tool's file before the rewrite
        const char* expected;    // the model the rewrite connects with
    };
    ASSERT_TRUE(env.connect("cx", "gpt-6.2-sol"));
    ASSERT_TRUE(env.connect("oc", "deepseek-chat"));
    const Step steps[] = {
        {"cx", {"model"}, "gpt-6.1", "gpt-6.1"},                // offered, though not the record's
        {"cx", {"model"}, "gpt-retired", "gpt-6.1"},            // not offered: the record's (now gpt-6.1)
        {"oc", {"model"}, "calvedo/kimi-k3", "kimi-k3"},        // the brand's prefix is not part of the id
        {"oc", {"model"}, "Calvedo/deepseek-chat", "kimi-k3"},  // another prefix makes another id
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.tool) + " " + step.hand_value);
        edit(env.path(step.tool), env.files(step.tool)[0].format, step.key, Json(step.hand_value));
        EXPECT_TRUE(rewrite_key(app, kNewKey).empty());
        EXPECT_EQ(env.record(step.tool)->model, step.expected);
        const std::string line =
            std::string("INFO rewrite_key tool=") + step.tool + " model=" + step.expected + " result=ok";
        const auto lines = env.log_of("rewrite_key");
        EXPECT_NE(std::find(lines.end() - 2, lines.end(), line), lines.end()) << line;
    }
    EXPECT_EQ(value("cx", 0, {"model"}), Json("gpt-6.1"));
    EXPECT_EQ(value("oc", 0, {"model"}), Json("calvedo/kimi-k3"));

    // With no model list fetched in this run nothing is offered: the record keeps its model, and the tool's
    // own choice stays in its file, since without a list only the key changes.
    app.model_cache.set({});
    edit(env.path("cx"), FileFormat::toml, {"model"}, Json("gpt-6.2-sol"));
    EXPECT_TRUE(rewrite_key(app, kKey).empty());
    EXPECT_EQ(env.record("cx")->model, "gpt-6.1");
    EXPECT_EQ(value("cx", 0, {"model"}), Json("gpt-6.2-sol"));
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Without a model list to plan with (none could be fetched: the old key had expired) a new key changes the
// key and nothing else: every file reads as before with the new key where the old one stood, so no tool's
// model, tier models or model list changes; each tool stays connected without a flag, and a restore still
// gives every original back byte for byte.
TEST_F(KeyRewriteTest, WithoutAModelListOnlyTheKeyChanges) {
    std::map<std::string, std::optional<std::string>> originals, connected;
    for (auto tool : kWritableToolIds) {
        install_tool_fixture(app, tool, "realistic");
        for (const auto& file : env.files(tool))
            originals[file.path] = read_if_exists(file.path);
        ASSERT_TRUE(env.connect(tool));
        for (const auto& file : env.files(tool))
            connected[file.path] = read_if_exists(file.path);
    }
    std::map<std::string, Record> records;
    for (auto tool : kWritableToolIds)
        records[std::string(tool)] = *env.record(tool);
    app.model_cache.set({});

    EXPECT_TRUE(rewrite_key(app, kNewKey).empty());

    // A list shared with the user stays shared, and a value written only because the user had it stays
    // theirs to take away: an entry the user adds later is still no drift.
    for (const auto& [tool, before] : records) {
        const Record after = *env.record(tool);
        ASSERT_EQ(after.files.size(), before.files.size());
        for (std::size_t f = 0; f < after.files.size(); ++f)
            for (const auto& field : before.files[f].fields) {
                SCOPED_TRACE(tool + " " + Json(field.path).dump());
                auto now = std::find_if(after.files[f].fields.begin(), after.files[f].fields.end(),
                                        [&](const Field& x) { return x.path == field.path; });
                ASSERT_NE(now, after.files[f].fields.end());
                EXPECT_EQ(now->shared.has_value(), field.shared.has_value());
                EXPECT_EQ(now->conditional, field.conditional);
            }
    }

    for (const auto& [file, text] : connected) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(text);
        EXPECT_EQ(read_if_exists(file), replaced(*text, kKey, kNewKey));
    }
    for (auto tool : kWritableToolIds) {
        SCOPED_TRACE(tool);
        const ToolStatus status = inspect_tool(app, tool, app.data_dir, rules_snapshot(app));
        EXPECT_TRUE(status.connected);
        EXPECT_FALSE(status.flag.has_value());
        EXPECT_EQ(env.record(tool)->model, model_for(tool));
        ASSERT_TRUE(restore_tool(app, tool));
    }
    for (const auto& [file, text] : originals) {
        SCOPED_TRACE(file);
        EXPECT_EQ(read_if_exists(file), text);
    }
}

TEST_F(KeyRewriteTest, CorruptRecordIsReportedAndTheWalkGoesOn) {
    for (const char* tool : {"cx", "km"})
        ASSERT_TRUE(env.connect(tool));
    write_text(record_path(env.data(), "cx"), "{\"tool\": \"cx\", \"model\": 1}");

    auto failed = rewrite_key(app, kNewKey);

    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].tool, "cx");
    EXPECT_EQ(problem_to_json(failed[0].problem).dump(),
              R"({"type":"file","error":{"kind":"record"},"file":""})");
    EXPECT_EQ(env.log_of("rewrite_key"),
              (std::vector<std::string>{"ERROR rewrite_key tool=cx result=failed problem=record",
                                        "INFO rewrite_key tool=km model=kimi-k3 result=ok"}));
    EXPECT_EQ(value("km", 0, {"providers", "calvedo", "api_key"}), Json(kNewKey));
    ASSERT_TRUE(env.fake.wait_for("/api/desktop/report", 1));
    EXPECT_EQ(reports()[0]["kind"], "connect");
    EXPECT_EQ(reports()[0]["code"], "cx:record");
}

}  // namespace
}  // namespace calvedo

// JSON from outside the program nested far too deep, through every entry point that reads it: the service's
// answers, the rules, the update manifest and the change records. Each such text fails the way any bad
// body of that input fails, without a crash and without memory beyond the text's own size.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/engine/record.hpp"
#include "core/engine/record_place.hpp"
#include "core/json_reader.hpp"
#include "core/keys/key_store.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/peak_memory.hpp"
#include "support/test_app.hpp"
#include "support/update_fixture.hpp"
#include "support/updater_app.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::ScriptedResponse;
using testing::TestApp;

// A document that a reader without a depth limit would accept: `members` follow an array nested `depth`
// levels deep.
std::string deep_document(std::size_t depth, const std::string& members) {
    return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "," + members + "}";
}

// Nothing but opening brackets: no reader can accept it, but one without a limit builds it before it finds
// the end of the text.
std::string endless_opening(std::size_t depth) {
    return std::string(depth, '[');
}

// More than all the text's copies on the way (the fake service's, the HTTP client's, the reader's) could
// take; the unlimited reader took 356 MB for the two million levels.
constexpr std::uint64_t kMemoryBound = 64ull * 1024 * 1024;

struct Shape {
    const char* name;
    std::function<std::string(const std::string& members)> text;
};

const Shape kShapes[] = {
    {"50,000 levels, closed", [](const std::string& members) { return deep_document(50'000, members); }},
    {"2,000,000 levels, never closed", [](const std::string&) { return endless_opening(2'000'000); }},
};

struct HostileJson : testing::UpdaterAppTest {
    void SetUp() override {
        testing::UpdaterAppTest::SetUp();
        ASSERT_TRUE(store_key(t->app->key_cache, *t->app->credentials, "cv-hostile-json-key-0001"));
    }

    // Runs `body` and fails the test when the process's peak memory rose by more than the bound.
    void within_memory_bound(const std::string& what, const std::function<void()>& body) {
        const std::uint64_t before = testing::peak_memory_bytes();
        body();
        const std::uint64_t after = testing::peak_memory_bytes();
        EXPECT_LT(after - before, kMemoryBound) << what;
    }

    bool logged(const std::string& line) const {
        for (const auto& event : t->operation_events())
            if (event == line) return true;
        return false;
    }
};

TEST_F(HostileJson, ServiceAnswersFailAsBadBodies) {
    struct EntryPoint {
        const char* name;
        const char* method;
        const char* path;
        std::string members;  // what makes the document acceptable apart from its depth
        std::function<testing::Answer(TestApp&)> call;
        const char* answer;
    };
    const EntryPoint entry_points[] = {
        {"the model list", "GET", "/v1/models", R"("data":[{"id":"claude-sonnet-5-5"}])",
         [](TestApp& app) { return app.call("models"); }, R"(err {"type":"api","fail":"net"})"},
        {"the balance", "GET", "/v1/dashboard/billing/subscription", R"("hard_limit_usd":100)",
         [](TestApp& app) { return app.call("balance"); }, R"(err {"type":"api","fail":"net"})"},
        {"the connection test", "POST", "/v1/chat/completions", R"("choices":[{"message":{}}])",
         [](TestApp& app) {
             return app.call("test", {{"tool", "oc"}, {"model", "deepseek-chat"}});
         },
         R"(err {"type":"api","fail":"busy"})"},
        {"the log upload", "POST", "/api/desktop/logs", R"("success":true,"data":{"code":"DL-7Q2X9"})",
         [](TestApp& app) { return app.call("upload_logs"); }, R"(err "server")"},
    };
    fake.on("GET", "/v1/dashboard/billing/usage", ScriptedResponse{200, R"({"total_usage":1})"});
    for (const auto& entry : entry_points) {
        for (const auto& shape : kShapes) {
            SCOPED_TRACE(std::string(entry.name) + ", " + shape.name);
            start_app();
            ASSERT_TRUE(store_key(t->app->key_cache, *t->app->credentials, "cv-hostile-json-key-0001"));
            fake.on(entry.method, entry.path, ScriptedResponse{200, shape.text(entry.members)});
            within_memory_bound(entry.name, [&] { EXPECT_EQ(answer_text(entry.call(*t)), entry.answer); });
        }
    }
}

TEST_F(HostileJson, RulesDocumentIsRefusedAndTheRulesStay) {
    fake.on("GET", testing::kManifest, ScriptedResponse{200, "{}"});
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        start_app();
        // Valid rules apart from the depth would require this version to update.
        fake.on("GET", "/desktop/desktop-rules.json",
                ScriptedResponse{200, shape.text(R"("latest":"1.2.0","minVersion":"1.2.0")")});
        within_memory_bound("rules", [&] { t->call("check_update"); });
        EXPECT_TRUE(logged("ERROR rules_fetch result=failed"));
        EXPECT_FALSE(rules_snapshot(*t->app).min_version.has_value());
    }
}

TEST_F(HostileJson, UpdateManifestIsACheckFailure) {
    fake.on("GET", "/desktop/desktop-rules.json", ScriptedResponse{200, "{}"});
    const std::string offer = testing::update_manifest("1.2.0", "https://calvedo-api.io/download/setup.exe",
                                                       "dW50cnVzdGVkIGNvbW1lbnQ6IHg=")
                                  .dump();
    // The members of a real offer, so that only the depth can make the manifest fail.
    const std::string members = offer.substr(1, offer.size() - 2);
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        start_app();
        fake.on("GET", testing::kManifest, ScriptedResponse{200, shape.text(members)});
        within_memory_bound("manifest", [&] {
            EXPECT_EQ(answer_text(t->call("check_update")),
                      R"(ok {"available":false,"version":"1.1.0","required":false,"checked":false})");
        });
        EXPECT_TRUE(logged("ERROR update_check result=check"));
        within_memory_bound("manifest at install",
                            [&] { EXPECT_EQ(answer_text(t->call("install_update")), R"(err "check")"); });
    }
}

TEST_F(HostileJson, ChangeRecordIsARecordFailure) {
    const std::string members =
        R"("tool":"cc","model":"claude-sonnet-5-5","files":[{"path":"/s.json","format":"json","existed":true,)"
        R"("backup":null,"after":"x","fields":[]}])";
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const auto data = std::filesystem::path(t->app->data_dir);
        testing::write_text(record_path(data, "cc"), shape.text(members));
        within_memory_bound("record", [&] {
            const auto loaded = load_record(record_place(*t->app, "cc"));
            ASSERT_FALSE(loaded.has_value());
            EXPECT_EQ(loaded.error(), FileError::record());
        });
    }
}

}  // namespace
}  // namespace calvedo

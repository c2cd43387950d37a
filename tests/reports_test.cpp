#include "core/diag/reports.hpp"

#include <gtest/gtest.h>

#include "base/ids/uuid.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::FakeService;
using testing::ScriptedResponse;
using testing::TestApp;

constexpr const char* kReportPath = "/api/desktop/report";

// Queues a report and waits for its task, so that the fake has seen whatever was sent.
void report_and_wait(App& app, std::string_view event, std::string_view kind, std::string_view code,
                     std::optional<std::string> bearer = std::nullopt) {
    if (auto task = queue_report(app, event, kind, code, std::move(bearer))) task->wait();
}

struct ReportsTest : ::testing::Test {
    FakeService fake;
    TestApp t{fake};
    App& app = *t.app;
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();

    void SetUp() override {
        fake.on("POST", kReportPath, ScriptedResponse{200, "{}"});
        app.reports->now = [this] { return clock; };
    }
};

TEST_F(ReportsTest, BodyMembersInOrderWithoutKey) {
    report_and_wait(app, "error", "connect", "cx:parse");
    auto seen = fake.requests_to(kReportPath);
    ASSERT_EQ(seen.size(), 1u);
    Json body = Json::parse(seen[0].body);
    std::vector<std::string> names;
    for (auto& [name, value] : body.items())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"installId", "appVersion", "os", "arch", "brand", "event",
                                               "kind", "code"}));
    EXPECT_EQ(body["appVersion"], "1.1.0");
    EXPECT_EQ(body["os"], "windows");
    EXPECT_EQ(body["arch"], "x86_64");
    EXPECT_EQ(body["brand"], "calvedo");
    EXPECT_EQ(body["code"], "cx:parse");
    EXPECT_TRUE(parse_uuid(body["installId"].get<std::string>()).has_value());
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_FALSE(seen[0].has_header("authorization"));
    EXPECT_NE(t.log_text().find(" INFO report kind=connect code=cx:parse\n"), std::string::npos);
}

TEST_F(ReportsTest, BearerIsTheGivenKeyElseTheStoredOne) {
    report_and_wait(app, "activated", "key_check", "ok", "cv-given-key-123456");
    ASSERT_TRUE(store_key(app.key_cache, *app.credentials, "cv-stored-key-abcdef"));
    report_and_wait(app, "error", "ui", "render");
    auto seen = fake.requests_to(kReportPath);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("authorization"), "Bearer cv-given-key-123456");
    EXPECT_EQ(seen[1].header("authorization"), "Bearer cv-stored-key-abcdef");
    // Neither key reaches the log.
    EXPECT_EQ(t.log_text().find("key-123456"), std::string::npos);
    EXPECT_EQ(t.log_text().find("abcdef"), std::string::npos);
}

TEST_F(ReportsTest, OneReportPerKindAndCodeEvery600Seconds) {
    report_and_wait(app, "error", "ui", "render");
    report_and_wait(app, "activated", "ui", "render");  // the window is shared across events
    clock += std::chrono::seconds(599);
    report_and_wait(app, "error", "ui", "render");
    EXPECT_EQ(fake.requests_to(kReportPath).size(), 1u);
    clock += std::chrono::seconds(1);
    report_and_wait(app, "error", "ui", "render");
    EXPECT_EQ(fake.requests_to(kReportPath).size(), 2u);
    report_and_wait(app, "error", "ui", "other");
    EXPECT_EQ(fake.requests_to(kReportPath).size(), 3u);
}

TEST_F(ReportsTest, ThirtyPerRunAndFailedRequestsCount) {
    fake.on("POST", kReportPath, ScriptedResponse{500, "oops"});
    for (int i = 0; i < 31; ++i)
        report_and_wait(app, "error", "ui", "code-" + std::to_string(i));
    EXPECT_EQ(fake.requests_to(kReportPath).size(), 30u);
}

TEST_F(ReportsTest, InvalidReportsAreDroppedSilently) {
    const std::string forty(40, 'a');
    struct Case {
        const char* event;
        const char* kind;
        std::string code;
        bool sent;
    };
    const Case cases[] = {
        {"error", "ui", "Render", false},       {"error", "ui", "a/b", false},
        {"error", "ui", "a b", false},          {"error", "ui", "", false},
        {"error", "ui", forty + "a", false},    {"error", "UI", "render", false},
        {"crashed", "ui", "render", false},     {"error", "ui", forty, true},
        {"activated", "key_check", "ok", true},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        auto task = queue_report(app, c.event, c.kind, c.code);
        EXPECT_EQ(task.has_value(), c.sent) << c.kind << " " << c.code;
        if (task) task->wait();
        expected += c.sent ? 1 : 0;
    }
    EXPECT_EQ(fake.requests_to(kReportPath).size(), expected);
}

TEST_F(ReportsTest, InstallIdIsCreatedOnceAndReused) {
    report_and_wait(app, "error", "ui", "a");
    report_and_wait(app, "error", "ui", "b");
    auto seen = fake.requests_to(kReportPath);
    ASSERT_EQ(seen.size(), 2u);
    auto id = Json::parse(seen[0].body)["installId"].get<std::string>();
    EXPECT_EQ(Json::parse(seen[1].body)["installId"], id);
    EXPECT_EQ(testing::read_text(std::filesystem::path(app.data_dir) / "install-id"), id);
}

struct InstallIdCase {
    const char* name;
    std::string content;
    bool kept;  // the file is used as it is
};

TEST(InstallId, ExistingFileRules) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const InstallIdCase cases[] = {
        {"trailing line break", id + "\n", true}, {"upper case", upper, true},
        {"braced", "{" + id + "}", true},         {"other text", "not an id", false},
        {"invalid utf-8", "\xff\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        testing::write_text(dir / "install-id", c.content);
        ReportLog log;
        auto got = get_install_id(log, dir.str());
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(parse_uuid(*got).has_value());
        EXPECT_EQ(*got == id, c.kept);
        EXPECT_EQ(testing::read_text(dir / "install-id") == c.content, c.kept);
        if (!c.kept) {
            EXPECT_EQ(testing::read_text(dir / "install-id"), *got);
        }
        // No temporary file is left behind.
        for (auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename(), "install-id");
    }
}

TEST(InstallId, MissingFileAndFolderAreCreated) {
    testing::TempDir dir;
    auto data_dir = (dir / "a" / "b").string();
    ReportLog log;
    auto got = get_install_id(log, data_dir);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(testing::read_text(std::filesystem::path(data_dir) / "install-id"), *got);
    EXPECT_EQ(got->size(), 36u);
    EXPECT_EQ((*got)[14], '4');
    auto again = read_install_id(data_dir);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *got);
}

}  // namespace
}  // namespace calvedo

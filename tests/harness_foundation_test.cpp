// The foundation end to end through the command harness: real start-up, real dispatcher, real log files,
// the fake service over TLS.

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>

#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "support/harness_service.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::FakeService;
using testing::request;
using testing::run_harness;
using testing::ScriptedResponse;
using testing::TempDir;

struct HarnessTest : ::testing::Test {
    FakeService fake;
    TempDir home;

    std::map<std::string, std::string> env() const {
        return {{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}};
    }
    std::vector<std::string> args(bool memory_store = true) const {
        auto out = testing::fake_service_options(fake);
        if (memory_store) out.insert(out.end(), {"--keystore", "memory"});
        return out;
    }
    std::filesystem::path data_dir() const { return home / ".local/share/Calvedo Desktop"; }
    std::string log_text() const { return testing::read_text(data_dir() / "logs" / "desktop.log"); }
};

TEST_F(HarnessTest, FirstLogLineOfEveryRunIsStartup) {
    for (int run = 0; run < 2; ++run) {
        auto result = run_harness(env(), args(), {});
        ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    }
    std::regex startup(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z INFO startup version=1\.1\.0 brand=calvedo os=windows )"
        R"(arch=x86_64 data_dir="~/\.local/share/Calvedo Desktop")");
    std::istringstream lines(log_text());
    std::string line;
    int startups = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, startup)) << line;
        ++startups;
    }
    EXPECT_EQ(startups, 2);
    EXPECT_EQ(log_text().find(home.str()), std::string::npos);
}

TEST_F(HarnessTest, BootAnswersInMemberOrder) {
    auto result = run_harness(env(), args(), {request(1, "boot")});
    EXPECT_EQ(result.answer(1).dump(),
              R"({"id":1,"ok":{"key":null,"keychainError":false,"os":"win","version":"1.1.0",)"
              R"("origin":"https://www.calvedo-api.io","brand":"calvedo","brandName":"Calvedo"}})");
}

TEST_F(HarnessTest, BootReportsAKeychainErrorWhenNoSecretServiceAnswers) {
    auto e = env();
    e["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home / "no-bus").string();
    auto started = std::chrono::steady_clock::now();
    auto result = run_harness(e, args(false), {request(1, "boot")});
    auto answer = result.answer(1);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["key"], nullptr);
    EXPECT_EQ(answer["ok"]["keychainError"], true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(HarnessTest, RejectionTextsComeBeforeAnyWork) {
    struct Case {
        const char* cmd;
        Json args;
        const char* text;
    };
    const Case cases[] = {
        {"Boot", Json::object(), "Command Boot not found"},
        {"check-key", Json::object(), "Command check-key not found"},
        {"track",
         {{"name", "desktop_app_opened"}, {"anonymous", "a"}},
         "invalid args `detail` for command `track`: command track missing required key detail"},
        {"connect",
         {{"tool", "cc"}},
         "invalid args `model` for command `connect`: command connect missing required key model"},
        {"connect",
         {{"tool", "cc"}, {"model", "m"}, {"updateModel", "true"}},
         "invalid args `updateModel` for command `connect`: type must be boolean, but is string"},
        {"report",
         {{"event", 1}, {"kind", "ui"}, {"code", "x"}},
         "invalid args `event` for command `report`: type must be string, but is number"},
        {"log_ui_error",
         {{"message", "m"}, {"stack", nullptr}},
         "invalid args `stack` for command `log_ui_error`: type must be string, but is null"},
    };
    std::vector<Json> requests;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        requests.push_back(request(int(i), cases[i].cmd, cases[i].args));
    Json bytes = {{"id", 99}, {"cmd", "check_key"}, {"bytes", "AAEC"}};
    requests.push_back(bytes);
    auto result = run_harness(env(), args(), requests);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto answer = result.answer(int(i));
        EXPECT_EQ(answer["err"], cases[i].text) << answer.dump();
    }
    EXPECT_EQ(
        result.answer(99)["err"],
        "invalid args `input` for command `check_key`: command check_key expected a value for key input but "
        "the IPC call used a bytes payload");
    EXPECT_TRUE(fake.requests().empty());
    // Only the startup line: no rejection left a trace in the log.
    const std::string log = log_text();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(HarnessTest, TrackSendsOneAnalyticsEventWithoutKey) {
    fake.on("POST", "/api/analytics/events", ScriptedResponse{202, "{}"});
    auto track = [](int id, const char* name, const char* anon, const char* detail) {
        return request(id, "track", {{"name", name}, {"anonymous", anon}, {"detail", detail}});
    };
    const char* anon = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto result =
        run_harness(env(), args(),
                    {track(1, "desktop_app_opened", anon, ""), track(2, "desktop_tool_connected", anon, "cx"),
                     track(3, "desktop_app_closed", anon, ""), track(4, "DESKTOP_APP_OPENED", anon, ""),
                     track(5, "desktop_app_opened", anon, "a.b"), track(6, "desktop_app_opened", anon, "a b"),
                     track(7, "desktop_app_opened", "{0f8fad5b}", ""),
                     track(8, "desktop_app_opened", anon, std::string(41, 'x').c_str())});
    for (int id = 1; id <= 8; ++id)
        EXPECT_EQ(result.answer(id)["ok"], nullptr) << id;
    auto seen = fake.requests_to("/api/analytics/events");
    ASSERT_EQ(seen.size(), 2u);
    std::set<std::string> ids;
    std::string session;
    for (const auto& r : seen) {
        EXPECT_FALSE(r.has_header("authorization"));
        Json body = Json::parse(r.body);
        std::vector<std::string> names;
        for (auto& [name, value] : body.items())
            names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"eventId", "eventName", "eventType", "occurredAt",
                                                   "anonymousId", "sessionId", "page", "properties"}));
        EXPECT_EQ(body["eventType"], "custom");
        EXPECT_EQ(body["anonymousId"], anon);
        EXPECT_EQ(body["page"].dump(), R"({"path":"/desktop-app"})");
        EXPECT_TRUE(std::regex_match(body["occurredAt"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z)")));
        ids.insert(body["eventId"].get<std::string>());
        if (session.empty()) session = body["sessionId"];
        EXPECT_EQ(body["sessionId"], session);
    }
    EXPECT_EQ(ids.size(), 2u);
    // The two requests run concurrently: find the connected event by its name.
    const auto& connected =
        Json::parse(seen[0].body)["eventName"] == "desktop_tool_connected" ? seen[0] : seen[1];
    EXPECT_EQ(
        Json::parse(connected.body)["properties"].dump(),
        R"({"source":"desktop_app","detail":"cx","app_version":"1.1.0","os":"windows","arch":"x86_64"})");
}

TEST_F(HarnessTest, ReportCommandSendsOnceWithinTheWindow) {
    fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
    auto report = [](int id, const char* kind, const char* code) {
        return request(id, "report", {{"event", "error"}, {"kind", kind}, {"code", code}});
    };
    auto result = run_harness(
        env(), args(), {report(1, "ui", "render"), report(2, "UI", "render"), report(3, "ui", "has blank")});
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(result.answer(id)["ok"], nullptr);
    auto run2 = run_harness(env(), args(), {report(1, "ui", "render"), report(2, "ui", "render")});
    auto seen = fake.requests_to("/api/desktop/report");
    ASSERT_EQ(seen.size(), 2u);  // one per run: the window does not span runs
    EXPECT_EQ(Json::parse(seen[0].body)["installId"], Json::parse(seen[1].body)["installId"]);
}

// A line that is no request is answered with an error, under its id when it has one, and the run goes on.
TEST_F(HarnessTest, LinesThatAreNoRequestsAreAnsweredAndTheRunGoesOn) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<std::string> lines = {
        R"({"id":1,"cmd":"boot","args":{"x":)" + deep + "}}",
        R"({"id":)" + deep + R"(,"cmd":"boot"})",
        R"({"id":16})",
        R"({"id":17,"cmd":5})",
        "not json",
        "[1,2]",
        R"({"id":2,"cmd":"boot"})",
    };
    auto result = testing::run_harness_lines(env(), args(), lines);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(result.answer(2).contains("ok")) << result.answer(2).dump();
    std::vector<Json> error_ids;
    for (const auto& line : result.lines)
        if (line.contains("err")) error_ids.push_back(line["id"]);
    EXPECT_EQ(error_ids, (std::vector<Json>{nullptr, nullptr, 16, 17, nullptr, nullptr}));
}

// However HOME is written, the home folder never reaches the log: a final slash is not part of the folder.
TEST_F(HarnessTest, HomeWithFinalSlashesStaysOutOfTheLog) {
    for (const std::string ending : {"/", "//"}) {
        SCOPED_TRACE(ending);
        std::filesystem::remove_all(data_dir());
        auto environment = env();
        environment["HOME"] = home.str() + ending;
        const std::string message = "at " + home.str() + "/x and " + home.str() + " and " + home.str() + "/";
        auto result = run_harness(environment, args(),
                                  {request(1, "log_ui_error", {{"message", message}, {"stack", ""}})});
        ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
        const std::string log = log_text();
        EXPECT_EQ(log.find(home.str()), std::string::npos) << log;
        EXPECT_NE(log.find(R"(data_dir="~/.local/share/Calvedo Desktop")"), std::string::npos) << log;
        EXPECT_NE(log.find("message=\"at ~/x and ~ and ~/\""), std::string::npos) << log;
    }
}

TEST_F(HarnessTest, UiErrorLineIsCappedAndOnOneLine) {
    std::string stack;
    while (stack.size() < 5000)
        stack += "at render (page.js:12:34)\n";
    std::string message;
    while (message.size() < 1000)
        message += "word ";
    auto result = run_harness(env(), args(),
                              {request(1, "log_ui_error", {{"message", message}, {"stack", stack}}),
                               request(2, "log_ui_error", {{"message", "boom"}, {"stack", ""}})});
    EXPECT_EQ(result.answer(1)["ok"], nullptr);
    std::istringstream lines(log_text());
    std::vector<std::string> ui;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" ERROR ui_error ") != std::string::npos) ui.push_back(line);
    ASSERT_EQ(ui.size(), 2u);
    // The two requests run concurrently, so their lines may come in either order.
    if (ui[0].find("message=boom") != std::string::npos) std::swap(ui[0], ui[1]);
    auto message_at = ui[0].find("message=");
    auto stack_at = ui[0].find(" stack=\"");
    ASSERT_NE(stack_at, std::string::npos);
    EXPECT_EQ(ui[0].substr(message_at + 8, stack_at - message_at - 8), "\"" + message.substr(0, 300) + "\"");
    std::string written_stack = ui[0].substr(stack_at + 8);
    written_stack.pop_back();  // the closing quote
    std::string expected_stack = stack.substr(0, 2000);
    std::replace(expected_stack.begin(), expected_stack.end(), '\n', ' ');
    EXPECT_EQ(written_stack, expected_stack);
    EXPECT_TRUE(ui[1].ends_with("ERROR ui_error message=boom stack=\"\""));
}

TEST_F(HarnessTest, CrashMarkerIsReportedOnceThenRemovedEvenWhenTheServiceFails) {
    fake.on("POST", "/api/desktop/report", ScriptedResponse{500, "down"});
    std::filesystem::create_directories(data_dir());
    testing::write_text(data_dir() / "panic-marker", "");
    auto result = run_harness(env(), args(), {});
    EXPECT_EQ(result.exit_code, 0);
    auto seen = fake.requests_to("/api/desktop/report");
    ASSERT_EQ(seen.size(), 1u);
    Json body = Json::parse(seen[0].body);
    EXPECT_EQ(body["event"], "error");
    EXPECT_EQ(body["kind"], "crash");
    EXPECT_EQ(body["code"], "panic");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "panic-marker"));
    run_harness(env(), args(), {});
    EXPECT_EQ(fake.requests_to("/api/desktop/report").size(), 1u);
}

// The start and two restores each take the operation lock; a lock file that cannot be opened (a folder of
// its name here) leaves the operations of a second process unordered, which the log says once.
TEST_F(HarnessTest, AnOperationLockThatCannotBeTakenIsLoggedOnce) {
    std::filesystem::create_directories(data_dir() / "operation.lock");
    auto result = run_harness(env(), args(), {request(1, "restore_all"), request(2, "restore_all")});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(result.answer(1).contains("ok")) << result.answer(1).dump();
    EXPECT_TRUE(result.answer(2).contains("ok")) << result.answer(2).dump();
    std::istringstream lines(log_text());
    std::vector<std::string> told;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" operation_lock_unavailable") != std::string::npos)
            told.push_back(line.substr(line.find(' ')));
    ASSERT_EQ(told.size(), 1u) << log_text();
    EXPECT_EQ(told[0], " ERROR operation_lock_unavailable error=other code=" + std::to_string(EISDIR));
}

TEST_F(HarnessTest, MarkerFolderIsNeitherReportedNorRemoved) {
    std::filesystem::create_directories(data_dir() / "panic-marker");
    run_harness(env(), args(), {});
    EXPECT_TRUE(fake.requests_to("/api/desktop/report").empty());
    EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "panic-marker"));
}

}  // namespace
}  // namespace calvedo

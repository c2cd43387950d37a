// The log upload: the throttle, the environment line, which part of the two log files is sent and how, the
// request, and how each answer of the service becomes the receipt or one of the four failure words.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/diag/log_upload.hpp"
#include "core/diag/reports.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"
#include "support/tool_fixture_files.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::FakeService;
using testing::ScriptedResponse;
using testing::TempDir;
using testing::TestApp;

const std::string kUploadKey = "cv-log-upload-key-000000001";
const std::string kLogs = "/api/desktop/logs";
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(UploadThrottle, OneAttemptPerTwoMinutes) {
    using namespace std::chrono_literals;
    Guarded<std::optional<UploadClock::time_point>> last;
    const UploadClock::time_point t0{std::chrono::hours(1000)};
    EXPECT_TRUE(claim_upload_slot(last, t0));
    EXPECT_FALSE(claim_upload_slot(last, t0));
    EXPECT_FALSE(claim_upload_slot(last, t0 + 119s));
    EXPECT_FALSE(claim_upload_slot(last, t0 + 119999ms));
    EXPECT_TRUE(claim_upload_slot(last, t0 + 120s));
    // A refused attempt does not move the window; a clock reading earlier than the record is refused.
    EXPECT_FALSE(claim_upload_slot(last, t0 + 239s));
    EXPECT_FALSE(claim_upload_slot(last, t0));
    EXPECT_TRUE(claim_upload_slot(last, t0 + 240s));
}

TEST(UploadThrottle, OfManyStartedTogetherExactlyOneGoesThrough) {
    for (int round = 0; round < 50; ++round) {
        Guarded<std::optional<UploadClock::time_point>> last;
        constexpr int kThreads = 8;
        // A spinning start line rather than std::barrier: libstdc++'s barrier can miss a wake-up on
        // Windows threads (seen hanging under wine), and the point is only that all claims start together.
        std::atomic<int> arrived{0};
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                ++arrived;
                while (arrived.load() < kThreads)
                    std::this_thread::yield();
                if (claim_upload_slot(last, UploadClock::now())) ++passed;
            });
        for (auto& th : threads)
            th.join();
        ASSERT_EQ(passed.load(), 1) << "round " << round;
    }
}

TEST(UploadText, ValidUtf8OfAtMostOneMebibyte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const std::string mib(kUploadBytes, 'a');
    const std::string euro = "\xE2\x82\xAC";
    std::string euros;
    while (euros.size() < kUploadBytes + 2)
        euros += euro;  // 1,048,578 bytes: the last MiB starts two bytes into a character
    const Case cases[] = {
        {"plain text", "line one\nline two\n", "line one\nline two\n"},
        {"empty", "", ""},
        {"a stray byte",
         "a\xFF"
         "b",
         "a" + kReplacement + "b"},
        {"a cut sequence at the end", "ab\xE2\x82", "ab" + kReplacement + kReplacement},
        {"an overlong form", "\xC0\xAF", kReplacement + kReplacement},
        {"exactly one MiB", mib, mib},
        {"one byte more", "x" + mib, mib},
        {"the cut inside a character", euros, euros.substr(euros.size() - kUploadBytes + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = upload_log_text(c.bytes);
        EXPECT_TRUE(text == c.text) << "sizes " << text.size() << " and " << c.text.size();
        EXPECT_LE(text.size(), kUploadBytes);
    }
    // Replacements make the text longer than its bytes; it is cut again, at a character boundary.
    const std::string bad(kUploadBytes, '\xFF');
    const std::string text = upload_log_text(bad);
    EXPECT_EQ(text.size(), kUploadBytes / 3 * 3);
    EXPECT_TRUE(text.starts_with(kReplacement));
}

TEST(UploadText, TheEndsOfBothFilesInOrder) {
    TempDir dir;
    const std::string older(700'000, 'o'), current(500'000, 'c');
    testing::write_text(dir / "desktop.log.1", older);
    testing::write_text(dir / "desktop.log", current);
    auto tails = read_log_tails(dir.path());
    ASSERT_TRUE(tails);
    const std::string text = upload_log_text(*tails);
    EXPECT_EQ(text.size(), kUploadBytes);
    EXPECT_TRUE(text == std::string(548'576, 'o') + current);

    std::filesystem::remove(dir / "desktop.log.1");
    EXPECT_EQ(read_log_tails(dir.path()), current);
    std::filesystem::remove(dir / "desktop.log");
    EXPECT_EQ(read_log_tails(dir.path()), "");
    // A folder that does not exist holds no log.
    EXPECT_EQ(read_log_tails(dir / "nothing"), "");
    // Something there that cannot be read is a failure, not an empty log.
    std::filesystem::create_directory(dir / "desktop.log");
    EXPECT_FALSE(read_log_tails(dir.path()).has_value());
}

TEST(UploadAnswer, StatusesAndBodies) {
    struct Case {
        const char* name;
        HttpResult answer;
        std::expected<std::string, UploadError> expected;
    };
    auto ok = [](std::uint16_t status, std::string body) { return HttpResult(HttpResponse{status, body}); };
    auto err = [](UploadError e) { return std::unexpected(e); };
    const Case cases[] = {
        {"receipt", ok(200, R"({"success":true,"data":{"code":"DL-7Q2X9"}})"), "DL-7Q2X9"},
        {"receipt kept as sent", ok(200, R"({"success":true,"data":{"code":" DL 1 "}})"), " DL 1 "},
        {"no answer", std::unexpected(HttpFailure{}), err(UploadError::net)},
        {"too many", ok(429, "{}"), err(UploadError::tooMany)},
        {"too large", ok(413, ""), err(UploadError::tooLarge)},
        {"server failure", ok(500, "{}"), err(UploadError::server)},
        {"201 with a receipt", ok(201, R"({"success":true,"data":{"code":"X"}})"), err(UploadError::server)},
        {"redirect", ok(302, ""), err(UploadError::server)},
        {"not JSON", ok(200, "<html/>"), err(UploadError::server)},
        {"success false", ok(200, R"({"success":false,"data":{"code":"X"}})"), err(UploadError::server)},
        {"success as text", ok(200, R"({"success":"true","data":{"code":"X"}})"), err(UploadError::server)},
        {"no code", ok(200, R"({"success":true,"data":{}})"), err(UploadError::server)},
        {"no data", ok(200, R"({"success":true,"code":"X"})"), err(UploadError::server)},
        {"code a number", ok(200, R"({"success":true,"data":{"code":7}})"), err(UploadError::server)},
        {"code empty", ok(200, R"({"success":true,"data":{"code":""}})"), err(UploadError::server)},
        {"code only blanks", ok(200, "{\"success\":true,\"data\":{\"code\":\" \\t\\u3000\\n\"}}"),
         err(UploadError::server)},
        {"an array", ok(200, R"([{"success":true}])"), err(UploadError::server)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_upload_answer(c.answer), c.expected) << c.name;
}

struct UploadLogsCommand : ::testing::Test {
    FakeService fake;
    void SetUp() override {
        fake.answer_probes_and_log_uploads("DL-7Q2X9");
        fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
        fake.on("GET", "/v1/models", ScriptedResponse{200, R"({"data":[{"id":"claude-sonnet-5-5"}]})"});
    }
    static std::filesystem::path log_dir(const TestApp& t) {
        return std::filesystem::path(t.app->data_dir) / "logs";
    }
    Json sent_body() const {
        auto sent = fake.requests_to(kLogs);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Json() : Json::parse(sent.back().body, nullptr, false);
    }
};

TEST_F(UploadLogsCommand, SendsTheLogWithTheEnvironmentLine) {
    TestApp t(fake);
    ASSERT_EQ(answer_text(t.call("save_key", {{"input", kUploadKey}})), "ok []");
    ASSERT_TRUE(t.call("models").ok);
    testing::install_tool_fixture(*t.app, "cc", "realistic");
    ASSERT_EQ(answer_text(t.call("connect", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}})), "ok null");
    // Someone else changes the key the program wrote, Codex's file is broken, DeepSeek Harness has its
    // folder.
    const auto settings = t.home / ".claude/settings.json";
    std::string text = testing::read_text(settings);
    text.replace(text.find(kUploadKey), kUploadKey.size(), "cv-someone-elses-key-00001");
    testing::write_text(settings, text);
    testing::write_text(t.home / ".codex/config.toml", "model = \n");
    std::filesystem::create_directories(t.home / ".dsh");
    t.app->runtime->wait_idle();

    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(ok "DL-7Q2X9")");
    const Json body = sent_body();
    const auto sent = fake.requests_to(kLogs)[0];
    EXPECT_EQ(sent.header("authorization"), "Bearer " + kUploadKey);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    std::vector<std::string> members;
    for (const auto& [name, value] : body.items())
        members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"installId", "appVersion", "os", "arch", "brand", "log"}));
    EXPECT_EQ(body["installId"], *read_install_id(t.app->data_dir));
    EXPECT_EQ(body["appVersion"], "1.1.0");
    EXPECT_EQ(body["os"], "windows");
    EXPECT_EQ(body["arch"], "x86_64");
    EXPECT_EQ(body["brand"], "calvedo");

    // The whole log as it stands once the line is appended, that line last.
    const std::string log = body["log"];
    EXPECT_EQ(log, t.log_text());
    const std::string environment =
        " INFO upload_environment version=1.1.0 cc=drift cx=parse oc=missing cd=missing km=missing "
        "gm=missing "
        "wb=missing ch=missing ag=missing ds=installed\n";
    EXPECT_TRUE(log.ends_with(environment)) << log;
    EXPECT_EQ(log.find(kUploadKey), std::string::npos);
}

TEST_F(UploadLogsCommand, TwoMinutesBetweenAttempts) {
    using namespace std::chrono_literals;
    TestApp t(fake);
    t.app->last_upload.set(UploadClock::now() - 119s);
    const std::string before = t.log_text();
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(err "tooMany")");
    EXPECT_EQ(t.log_text(), before);
    EXPECT_TRUE(fake.requests_to(kLogs).empty());

    t.app->last_upload.set(UploadClock::now() - 121s);
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(ok "DL-7Q2X9")");
    // A failed attempt counts too.
    fake.on("POST", kLogs, ScriptedResponse{500, "{}"});
    t.app->last_upload.set(UploadClock::now() - 121s);
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(err "server")");
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(err "tooMany")");
    EXPECT_EQ(fake.requests_to(kLogs).size(), 2u);
}

TEST_F(UploadLogsCommand, NoKeyNoAuthorization) {
    for (bool store_fails : {false, true}) {
        SCOPED_TRACE(store_fails ? "key store fails" : "no key");
        fake.clear();
        TestApp t(fake);
        if (store_fails) t.use_faulty_store(kUploadKey).fail_read = true;
        EXPECT_EQ(answer_text(t.call("upload_logs")), R"(ok "DL-7Q2X9")");
        auto sent = fake.requests_to(kLogs);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0].has_header("authorization"));
    }
}

TEST_F(UploadLogsCommand, BigAndBrokenLogs) {
    TestApp t(fake);
    const auto dir = log_dir(t);
    // Bigger than rotation keeps them, and with bytes that are not UTF-8 (measured: the JSON writer throws
    // on them, which would end the program).
    testing::write_text(dir / "desktop.log.1", std::string(700'000, 'o'));
    testing::write_text(dir / "desktop.log", std::string(500'000, 'c') + "bad \xC3\x28 byte\n");
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(ok "DL-7Q2X9")");
    const std::string log = sent_body()["log"];
    const std::string older = testing::read_text(dir / "desktop.log.1");
    const std::string current = testing::read_text(dir / "desktop.log");
    const std::string all = older + current;
    // The replacement grew the text by two bytes, so it starts two bytes later than the last MiB of bytes.
    std::string expected = all.substr(all.size() - kUploadBytes + 2);
    expected.replace(expected.find('\xC3'), 1, kReplacement);
    EXPECT_EQ(log.size(), kUploadBytes);
    EXPECT_TRUE(log == expected);
    EXPECT_NE(log.find("bad " + kReplacement + "( byte\n"), std::string::npos);
    EXPECT_TRUE(
        log.ends_with(" INFO upload_environment version=1.1.0 cc=missing cx=missing oc=missing "
                      "cd=missing km=missing gm=missing wb=missing ch=missing ag=missing ds=missing\n"));
}

TEST_F(UploadLogsCommand, WithoutAnyLogTheLineAloneIsSent) {
    TestApp t(fake);
    std::filesystem::remove_all(log_dir(t));
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(ok "DL-7Q2X9")");
    const std::string log = sent_body()["log"];
    EXPECT_EQ(log, t.log_text());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(" INFO upload_environment version=1.1.0 cc="), std::string::npos);
}

TEST_F(UploadLogsCommand, EveryAnswerOfTheService) {
    const std::pair<ScriptedResponse, const char*> cases[] = {
        {{200, R"({"success":true,"data":{"code":" R-1 "}})"}, R"(ok " R-1 ")"},
        {{429, "{}"}, R"(err "tooMany")"},
        {{413, "{}"}, R"(err "tooLarge")"},
        {{500, "{}"}, R"(err "server")"},
        {{201, R"({"success":true,"data":{"code":"R-1"}})"}, R"(err "server")"},
        {{200, "<html/>", "text/html"}, R"(err "server")"},
        {{200, R"({"success":false,"data":{"code":"R-1"}})"}, R"(err "server")"},
        {{200, R"({"success":true,"data":{"code":"  "}})"}, R"(err "server")"},
        {{200, R"({"success":true,"data":{"code":"R-1"}})", "application/json", {}, {}, 10}, R"(err "net")"},
    };
    TestApp t(fake);
    for (const auto& [answer, expected] : cases) {
        fake.on("POST", kLogs, answer);
        t.app->last_upload.set(std::nullopt);
        EXPECT_EQ(answer_text(t.call("upload_logs")), expected);
    }
    // Failures are the page's to show: no line of their own, no report.
    t.app->runtime->wait_idle();
    for (const auto& line : t.operation_events())
        EXPECT_TRUE(line.starts_with("INFO upload_environment ")) << line;
    EXPECT_TRUE(fake.requests_to("/api/desktop/report").empty());
}

TEST_F(UploadLogsCommand, AnUnreadableLogIsAServerFailureAndNothingIsSent) {
    TestApp t(fake);
    std::filesystem::create_directories(log_dir(t) / "desktop.log.1");
    EXPECT_EQ(answer_text(t.call("upload_logs")), R"(err "server")");
    EXPECT_TRUE(fake.requests_to(kLogs).empty());
}

}  // namespace
}  // namespace calvedo

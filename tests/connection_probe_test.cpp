// The connection test: which request format each tool and model family gets, the exact requests, how each
// kind of answer is classed, the model kept inside its path segment, and the command's log line and report.

#include <regex>

#include <gtest/gtest.h>

#include "core/api/connection_probe.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::FakeService;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::TestApp;

// Stored before most command tests and expected back in the authorization header, after "Bearer ".
const std::string kProbeKey = "cv-connection-test-key-0001";
const std::string kGeminiRoute = "/v1beta/models/";

TEST(ProbeChoice, EveryToolAndFamily) {
    // One model per family, in this order: claude, gpt, deepseek, kimi, gemini, none.
    const char* models[] = {"claude-sonnet-5-5", "gpt-6.2-sol",   "deepseek-chat",
                            "kimi-k3",           "gemini-4-neon", "qwen-max"};
    // G gemini, M messages, R responses, C chat.
    const std::pair<const char*, const char*> rows[] = {
        {"cc", "MMMMGM"}, {"cx", "RRRRGR"}, {"oc", "MRCCGC"}, {"cd", "MMMMGM"},
        {"km", "MRCCGC"}, {"gm", "GGGGGG"}, {"wb", "MRCCGC"},
    };
    // Reduces a protocol to the upper-case first letter of its word, so a whole row fits into one
    // string. This works as long as the four words start with different letters.
    auto letter = [](ProbeProtocol p) { return static_cast<char>(std::toupper(probe_protocol_word(p)[0])); };
    // Each letter stands for the model at the same position. In "RRRRGR" for cx, every model gets
    // responses except the fifth, gemini-4-neon. gm uses gemini for all six, cc and cd use
    // messages for all but the gemini model, and oc, km and wb follow the model's family.
    for (const auto& [tool, expected] : rows) {
        std::string got;
        for (const char* model : models)
            got += letter(choose_probe(tool, model));
        // A mismatch prints both rows, and the position of the differing letter tells the model:
        // the third one is deepseek-chat.
        EXPECT_EQ(got, expected) << tool;
    }
    // A model no family claims because of its kind (an embedding model) is chat where the tool leaves it
    // open.
    EXPECT_EQ(choose_probe("oc", "gpt-embedding-3"), ProbeProtocol::chat);
}

TEST(ProbeRequest, ExactPathsAndBodies) {
    // For gemini the model is part of the path and missing from the body; the other three have a
    // fixed path and name the model in the body.
    const ProbeRequest gemini = probe_request(ProbeProtocol::gemini, "gemini-4-neon");
    EXPECT_EQ(gemini.path, "/v1beta/models/gemini-4-neon:generateContent");
    EXPECT_EQ(gemini.body, R"({"contents":[{"role":"user","parts":[{"text":"Reply with exactly: ok"}]}]})");
    const ProbeRequest messages = probe_request(ProbeProtocol::messages, "claude-sonnet-5-5");
    EXPECT_EQ(messages.path, "/v1/messages");
    // Compared as text, so the order of the members counts as well as their values. max_tokens
    // appears in the messages and chat bodies, but not in the responses and gemini ones.
    EXPECT_EQ(messages.body, R"({"model":"claude-sonnet-5-5","max_tokens":32,)"
                             R"("messages":[{"role":"user","content":"Reply with exactly: ok"}]})");
    const ProbeRequest responses = probe_request(ProbeProtocol::responses, "gpt-6.2-sol");
    EXPECT_EQ(responses.path, "/v1/responses");
    EXPECT_EQ(responses.body, R"({"model":"gpt-6.2-sol","input":"Reply with exactly: ok"})");
    const ProbeRequest chat = probe_request(ProbeProtocol::chat, "deepseek-chat");
    EXPECT_EQ(chat.path, "/v1/chat/completions");
    EXPECT_EQ(chat.body, R"({"model":"deepseek-chat","max_tokens":32,)"
                         R"("messages":[{"role":"user","content":"Reply with exactly: ok"}]})");
}

TEST(ProbeRequest, TheModelStaysInsideItsPathSegment) {
    // Letters, digits and "-", ".", "_", "~" stay, and other bytes become a percent escape. A
    // two-byte UTF-8 letter gives two escapes, and "%" itself becomes "%25", so "gemini%2F" turns
    // into "gemini%252F" and cannot be read back as a slash. ".." may stay because
    // ":generateContent" follows in the same segment, which is then no longer a plain "..".
    const std::pair<const char*, const char*> cases[] = {
        {"gemini-2.5-pro", "gemini-2.5-pro"},
        {"gemini_x~1", "gemini_x~1"},
        {"gemini-x/../../../api/desktop/logs", "gemini-x%2F..%2F..%2F..%2Fapi%2Fdesktop%2Flogs"},
        {"gemini-a#b", "gemini-a%23b"},
        {"gemini-a?alt=sse", "gemini-a%3Falt%3Dsse"},
        {"gemini pro", "gemini%20pro"},
        {"gemini:x", "gemini%3Ax"},
        {"gemini%2F", "gemini%252F"},
        {"gemini-\xC3\xBC", "gemini-%C3%BC"},
        {"..", ".."},
        {"", ""},
    };
    for (const auto& [model, segment] : cases) {
        EXPECT_EQ(path_segment(model), segment) << model;
        // The colon before generateContent is added raw after the encoding, while a colon inside
        // the model arrives as "%3A", so the two cannot be confused.
        EXPECT_EQ(probe_request(ProbeProtocol::gemini, model).path,
                  std::string("/v1beta/models/") + segment + ":generateContent");
    }
    // The body keeps the model as the page sent it.
    EXPECT_EQ(Json::parse(probe_request(ProbeProtocol::chat, "a/../b c").body)["model"], "a/../b c");
}

struct ConnectionTestCommand : ::testing::Test {
    FakeService fake;
    void SetUp() override {
        // Gives every test a default answer for the probes; a test that needs another one scripts
        // it over this before sending.
        fake.answer_probes_and_log_uploads();
        fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
    }
    // Passes both the key cache and the credential store, so the command under test finds a key.
    // Tests for a missing or unreadable key leave this call out.
    void store(TestApp& t) { ASSERT_TRUE(store_key(t.app->key_cache, *t.app->credentials, kProbeKey)); }

    // Leaves out the report posts, which may arrive next to a probe and would upset the count of
    // exactly one request. Anything else sent, even to an unexpected path, is kept and so gets
    // noticed.
    std::vector<RecordedRequest> probes() const {
        std::vector<RecordedRequest> out;
        for (auto& r : fake.requests())
            if (r.path != "/api/desktop/report") out.push_back(r);
        return out;
    }
    // Kind and code in the order received, without the event and without sorting; the tests here
    // expect one report at most.
    static std::vector<std::string> report_codes(const TestApp& t, FakeService& fake) {
        std::vector<std::string> out;
        for (const auto& r : t.reports(fake))
            out.push_back(r.kind + " " + r.code);
        return out;
    }
    // The operation lines with the elapsed time checked and taken out.
    static std::vector<std::string> test_lines(const TestApp& t) {
        // Anchored to the end of the line, with the leading blank included. A line ending in
        // "result=ok elapsed_ms=12" is thus cut to "result=ok", with no blank left over. It is
        // static so the pattern is compiled once.
        static const std::regex elapsed(R"( elapsed_ms=(\d+)$)");
        std::vector<std::string> out;
        for (auto line : t.operation_events()) {
            std::smatch m;
            if (!std::regex_search(line, m, elapsed)) {
                // Records the failure and goes on with the next line, so one bad line does not
                // hide the others. The bad line is left out of the result, and the comparison in
                // the test then fails as well.
                ADD_FAILURE() << "no elapsed_ms at the end: " << line;
                continue;
            }
            out.push_back(line.substr(0, static_cast<std::size_t>(m.position(0))));
        }
        return out;
    }
};

TEST_F(ConnectionTestCommand, SendsTheToolsOwnRequestWithTheKey) {
    TestApp t(fake);
    store(t);
    // The first three pairs cross tool and family on purpose: gm with a claude model still sends
    // the gemini format, cc with a gpt model still sends messages. For oc the model decides, and
    // deepseek-chat leads to chat.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"gm", "claude-sonnet-5-5", "/v1beta/models/claude-sonnet-5-5:generateContent"},
        {"cc", "gpt-6.2-sol", "/v1/messages"},
        {"cx", "claude-sonnet-5-5", "/v1/responses"},
        {"oc", "deepseek-chat", "/v1/chat/completions"},
    };
    for (const auto& [tool, model, target] : cases) {
        fake.clear();
        EXPECT_EQ(answer_text(t.call("test", {{"tool", tool}, {"model", model}})), "ok null") << tool;
        auto sent = probes();
        // Exactly one request per test of the connection, so a retry or a second format tried
        // would fail here. It is an ASSERT because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u) << tool;
        const auto& r = sent[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, target);
        // The expected body comes from the same functions the command relies on; their exact
        // output is fixed by the ProbeRequest tests, so this checks that it is sent unchanged.
        EXPECT_EQ(r.body, probe_request(choose_probe(tool, model), model).body);
        EXPECT_EQ(r.header("authorization"), "Bearer " + kProbeKey);
        // Expected with every format, not just with messages, since the loop runs through all
        // four.
        EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("user-agent"), "CalvedoDesktop/1.1.0");
    }
    // The app is created outside the loop, so its log holds the lines of all four cases in the
    // order they were run.
    EXPECT_EQ(test_lines(t),
              (std::vector<std::string>{"INFO connection_test tool=gm model=claude-sonnet-5-5 result=ok",
                                        "INFO connection_test tool=cc model=gpt-6.2-sol result=ok",
                                        "INFO connection_test tool=cx model=claude-sonnet-5-5 result=ok",
                                        "INFO connection_test tool=oc model=deepseek-chat result=ok"}));
    EXPECT_TRUE(report_codes(t, fake).empty());
}

// One failure word has to appear in three places: the answer, the log line and the report. For
// "busy" these are "fail":"busy", result=busy and "test oc:busy".
TEST_F(ConnectionTestCommand, EveryKindOfAnswer) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        const char* fail;  // nullptr: the test passes
    };
    // A test passes when the status is 200 or 201 and at least one of choices, candidates, output
    // or content is an array with something in it. What the entries hold is not looked at: [{}]
    // and [1] pass, and so does a reply saying "no" instead of "ok". A success status without such
    // an array counts as busy, the same as a server failure.
    const Case cases[] = {
        {"a reply in choices", {200, R"({"choices":[{"message":{"content":"ok"}}]})"}, nullptr},
        {"one empty candidate", {200, R"({"candidates":[{}]})"}, nullptr},
        {"a reply in output", {200, R"({"output":[{"type":"message"}]})"}, nullptr},
        {"a reply in content", {200, R"({"content":[{"type":"text","text":"no"}]})"}, nullptr},
        {"a later member holds it", {200, R"({"content":"text","choices":[1]})"}, nullptr},
        {"201 with a reply", {201, R"({"choices":[1]})"}, nullptr},
        {"empty choices", {200, R"({"choices":[]})"}, "busy"},
        {"no reply member", {200, R"({"id":"x","object":"chat.completion"})"}, "busy"},
        {"members that are not arrays",
         {200, R"({"content":{},"output":"x","choices":1,"candidates":null})"},
         "busy"},
        {"a JSON array", {200, R"([{"choices":[1]}])"}, "busy"},
        {"not JSON", {200, "<html>maintenance</html>", "text/html"}, "busy"},
        {"no body", {204, "", "text/plain"}, "busy"},
        {"the body cut short",
         {200, R"({"choices":[{"message":{"content":"ok"}}]})", "application/json", {}, {}, 5},
         "net"},
        {"an expired key", {401, R"({"error":{"message":"This key has expired"}})"}, "expired"},
        {"an unknown key", {401, R"({"error":{"message":"invalid token"}})"}, "bad"},
        {"no balance", {402, R"({"error":{}})"}, "balance"},
        {"quota in the body", {429, R"({"error":{"code":"insufficient_quota"}})"}, "balance"},
        {"forbidden", {403, "{}"}, "denied"},
        {"no such model", {404, "{}"}, "model"},
        {"a server failure", {500, "oops", "text/plain"}, "busy"},
        {"a redirect, not followed",
         {302, "", "text/plain", {}, {{"Location", "https://example.com/"}}},
         "busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        // Replaces the default answer from SetUp for this one path. It takes effect because oc
        // with deepseek-chat uses the chat format, which posts exactly here.
        fake.on("POST", "/v1/chat/completions", c.answer);
        TestApp t(fake);
        store(t);
        const auto got = answer_text(t.call("test", {{"tool", "oc"}, {"model", "deepseek-chat"}}));
        // A null fail marks a pass: the answer is "ok null", the line is at INFO level and no
        // report is sent.
        if (c.fail == nullptr) {
            EXPECT_EQ(got, "ok null");
            EXPECT_EQ(test_lines(t),
                      std::vector<std::string>{"INFO connection_test tool=oc model=deepseek-chat result=ok"});
            EXPECT_TRUE(report_codes(t, fake).empty());
        } else {
            EXPECT_EQ(got, std::string(R"(err {"type":"api","fail":")") + c.fail + "\"}");
            EXPECT_EQ(test_lines(t),
                      std::vector<std::string>{
                          std::string("ERROR connection_test tool=oc model=deepseek-chat result=") + c.fail});
            EXPECT_EQ(report_codes(t, fake), std::vector<std::string>{std::string("test oc:") + c.fail});
        }
    }
}

TEST_F(ConnectionTestCommand, FailuresBeforeTheRequest) {
    struct Case {
        const char* name;
        std::function<void(TestApp&)> arrange;
        const char* rejection;
        const char* result;
    };
    // Each case breaks one thing. The version case stores a key so that only the version can fail;
    // the other two skip store(), since a key in the cache could hide the state of the credential
    // store.
    const Case cases[] = {
        {"version below the minimum",
         [this](TestApp& t) {
             Rules rules = default_rules(*t.app->brand);
             rules.min_version = "9.0.0";
             t.app->rules.set(rules);
             store(t);
         },
         R"({"type":"blocked"})", "blocked"},
        {"no key stored", [](TestApp&) {}, R"({"type":"noKey"})", "no_key"},
        {"credential store unreadable", [](TestApp& t) { t.use_faulty_store(kProbeKey).fail_read = true; },
         R"({"type":"keychain"})", "keychain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        TestApp t(fake);
        c.arrange(t);
        EXPECT_EQ(answer_text(t.call("test", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}})),
                  std::string("err ") + c.rejection);
        // The log line names the true reason, such as no_key, while the report below carries the
        // same code in all three cases.
        EXPECT_EQ(test_lines(t), std::vector<std::string>{std::string("ERROR connection_test tool=cc "
                                                                      "model=claude-sonnet-5-5 result=") +
                                                          c.result});
        // The report speaks of the service, which was never asked.
        EXPECT_EQ(report_codes(t, fake), std::vector<std::string>{"test cc:busy"});
        // No probe may leave the app in these cases; the one request allowed is the report, which
        // probes() filters out.
        EXPECT_TRUE(probes().empty());
    }
}

// Unlike the failures before the request, a refused tool leaves neither a log line nor a report.
TEST_F(ConnectionTestCommand, ToolsThatAreNotWrittenAreRefusedWithoutATrace) {
    TestApp t(fake);
    store(t);
    for (const char* tool : {"ch", "ag", "ds", "CC", ""})
        EXPECT_EQ(answer_text(t.call("test", {{"tool", tool}, {"model", "claude-sonnet-5-5"}})),
                  R"(err {"type":"refused"})")
            << tool;
    EXPECT_TRUE(t.operation_events().empty());
    // Uses requests() and not probes(), so a report sent for a refused tool would fail the test as
    // well.
    EXPECT_TRUE(fake.requests().empty());
}

// Measured before the model was encoded: "gemini-x/../../../api/desktop/logs" posted the key to the log
// upload, "#" cut ":generateContent" off, "?" added a query, and a blank failed as net without a request.
TEST_F(ConnectionTestCommand, AGeminiModelCannotMoveTheRequest) {
    TestApp t(fake);
    store(t);
    const std::pair<const char*, const char*> cases[] = {
        {"gemini-4-neon", "/v1beta/models/gemini-4-neon:generateContent"},
        {"gemini-x/../../../api/desktop/logs",
         "/v1beta/models/gemini-x%2F..%2F..%2F..%2Fapi%2Fdesktop%2Flogs:generateContent"},
        {"gemini-a#frag", "/v1beta/models/gemini-a%23frag:generateContent"},
        {"gemini-a?alt=sse", "/v1beta/models/gemini-a%3Falt%3Dsse:generateContent"},
        {"gemini pro", "/v1beta/models/gemini%20pro:generateContent"},
    };
    for (const auto& [model, target] : cases) {
        fake.clear();
        // All five models get an answer, because the fake replies to whatever gemini path is
        // asked; the real check is the target below.
        EXPECT_EQ(answer_text(t.call("test", {{"tool", "gm"}, {"model", model}})), "ok null") << model;
        auto sent = probes();
        ASSERT_EQ(sent.size(), 1u) << model;
        // With raw slashes, the three ".." in the second case would climb over gemini-x, models
        // and v1beta, and the request would end up under /api/desktop. Encoded as "%2F" they stay
        // text within one segment.
        EXPECT_EQ(sent[0].target, target);
        // Guards the "?alt=sse" case: the question mark must arrive as "%3F" inside the path and
        // not start a query.
        EXPECT_TRUE(sent[0].query.empty());
        EXPECT_EQ(sent[0].body, probe_request(ProbeProtocol::gemini, model).body);
    }
    EXPECT_TRUE(fake.requests_to("/api/desktop/logs").empty());
    EXPECT_TRUE(fake.requests_to("/api/desktop/logs:generateContent").empty());
}

}  // namespace
}  // namespace calvedo

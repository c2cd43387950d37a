// The connect, restore and restore_all commands in a real App with real tool files: the checks before the
// engine, their outcome lines and reports, and how the operation lock orders the commands.

#include <gtest/gtest.h>

#include <functional>

#include "core/diag/reports.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/log_checks.hpp"
#include "support/test_app.hpp"
#include "support/tool_fixture_files.hpp"

namespace calvedo {
namespace {

using testing::native_text;
using testing::shown_path;

using testing::Answer;
using testing::answer_text;
using testing::FakeService;
using testing::ScriptedResponse;
using testing::TestApp;

// Distinctive enough to search for: tests look for this text in the settings file, where it must
// appear after a connect and be gone after a restore.
const std::string kConnectKey = "cv-connect-commands-key-0001";

// Waits at most 30 seconds, so a command that never finishes turns into the text "no answer" and
// fails a comparison instead of hanging the test. get() empties the future, so this can be called
// just once for each future.
std::string answer_text(std::future<Answer>& future) {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
    return answer_text(future.get());
}

// Drops the lines that begin with "INFO config_file " and keeps the rest in order. A config_file
// line at another level stays in, so it would still break a comparison.
std::vector<std::string> outcome_lines(const TestApp& t) {
    std::vector<std::string> out;
    for (auto& line : t.operation_events())
        if (!line.starts_with("INFO config_file ")) out.push_back(line);
    return out;
}

// event, kind and code of every report sent, sorted.
std::vector<std::string> report_codes(const TestApp& t, FakeService& fake) {
    std::vector<std::string> out;
    for (const auto& r : t.reports(fake))
        out.push_back(r.event + " " + r.kind + " " + r.code);
    // Sorting makes the result independent of the order in which the reports arrived, so expected
    // lists must be written in sorted order too, such as "error restore cc:parse" before "error
    // restore cx:parse".
    std::sort(out.begin(), out.end());
    return out;
}

// Starts from the brand's default rules each time, not from the rules now in force. A second call
// therefore drops what the first one changed, so a test that needs two changes makes both in one
// callback.
void change_rules(TestApp& t, const std::function<void(Rules&)>& change) {
    Rules rules = default_rules(*t.app->brand);
    change(rules);
    t.app->rules.set(rules);
}

// Leaves the future unread, so the same future can be asked again and later passed to answer_text.
// A wait of zero just polls.
bool ready_within(std::future<Answer>& future, std::chrono::milliseconds wait) {
    return future.wait_for(wait) == std::future_status::ready;
}

// The fake service is a fixture member, so it outlives each TestApp, which the tests create as a
// local in their bodies and hand a reference to it.
struct ConnectCommandsTest : ::testing::Test {
    FakeService fake;

    void SetUp() override {
        // One model per family. The tests pair cc with the claude model, cx with the gpt model and
        // gm with the gemini model; "not-offered" is deliberately absent from this list.
        fake.on("GET", "/v1/models", ScriptedResponse{200, R"({"data":[{"id":"claude-sonnet-5-5"},
            {"id":"gpt-6.2-sol"},{"id":"gemini-4-neon"},{"id":"kimi-k3"}]})"});
        fake.on("GET", "/v1/dashboard/billing/subscription",
                ScriptedResponse{200, R"({"hard_limit_usd":5})"});
        fake.on("GET", "/v1/dashboard/billing/usage", ScriptedResponse{200, R"({"total_usage":100})"});
        fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
        fake.on("POST", "/api/analytics/events", ScriptedResponse{200, "{}"});
    }

    // The real files of three tools, a stored key and a loaded model list.
    void prepare(TestApp& t) {
        // An ASSERT in this helper ends the helper only, not the test that called it, so a failed
        // preparation also shows up as later failures in the test body.
        testing::install_tool_fixture(*t.app, "cc", "realistic");
        testing::install_tool_fixture(*t.app, "cx", "realistic");
        testing::install_tool_fixture(*t.app, "gm", "realistic");
        ASSERT_TRUE(t.app->credentials->write(kConnectKey));
        // This call loads the model list that connect checks the requested model against; a case
        // below empties that list again and gets a refusal. Just the first two characters are
        // compared, because the rest of the answer is the list itself.
        ASSERT_EQ(answer_text(t.call("models")).substr(0, 2), "ok");
    }

    void connect(TestApp& t, const std::string& tool, const std::string& model) {
        ASSERT_EQ(answer_text(t.call("connect", {{"tool", tool}, {"model", model}})), "ok null") << tool;
    }
};

TEST_F(ConnectCommandsTest, ToolsOutsideTheWritableSevenAreRefusedAtOnceWithoutATrace) {
    TestApp t(fake);
    prepare(t);
    // Forgets the requests recorded during preparation while the scripted answers stay in place,
    // so what is counted later comes from the commands under test.
    fake.clear();
    const auto before = t.operation_events();
    {
        // Another command holds the operation lock the whole time.
        std::unique_lock held(t.app->op_lock);
        // Besides other ids, the list holds the empty string and near misses of "cc": upper case,
        // a blank on either side, one letter more and one letter less. Passing means that an id is
        // matched whole, with no trimming or case folding.
        for (const char* tool : {"ch", "ag", "ds", "", "CC", "cc ", " cc", "ccx", "c", "xx"}) {
            SCOPED_TRACE(std::string("tool '") + tool + "'");
            // send returns a future without waiting for the answer, so all three commands can be
            // under way while this thread keeps the lock.
            auto connect = t.send("connect", {{"tool", tool}, {"model", "claude-sonnet-5-5"}});
            auto update =
                t.send("connect", {{"tool", tool}, {"model", "claude-sonnet-5-5"}, {"updateModel", true}});
            auto restore = t.send("restore", {{"tool", tool}});
            for (auto* future : {&connect, &update, &restore}) {
                // The test itself holds the lock until the block ends, so an answer in time proves
                // that the refusal comes before the lock is taken. It is an ASSERT because get()
                // on a future that is not ready would block, with the lock still held.
                ASSERT_TRUE(ready_within(*future, std::chrono::seconds(10)));
                EXPECT_EQ(answer_text(future->get()), R"(err {"type":"refused"})");
            }
        }
    }
    // Read after the block has let the lock go: operation_events waits for every task, so a
    // command stuck on the lock would hold it up. Comparing the whole lists shows that thirty
    // refused commands added no line.
    EXPECT_EQ(t.operation_events(), before);
    EXPECT_TRUE(t.reports(fake).empty());
    EXPECT_EQ(testing::read_text(t.home / ".claude/settings.json"),
              testing::tool_fixture_text("cc/settings.realistic.json"));
}

// Each check before the engine: the rejection, one ERROR outcome line under the operation's name with only
// the tool, and a "connect" report with the tool and the problem code.
TEST_F(ConnectCommandsTest, FailedChecksAreLoggedUnderTheOperationNameAndReported) {
    // setup may be null, which means the state left by prepare is used as it is. line and report
    // are each the single entry expected, not one among several.
    struct Case {
        const char* name;
        std::function<void(TestApp&)> setup;
        Json args;
        const char* answer;
        const char* line;
        const char* report;
    };
    // Undoes the model loading done by prepare, as if the models command had not run yet.
    auto no_models = [](TestApp& t) { t.app->model_cache.set({}); };
    // Returns a setup function for the table. Capturing the pointer by value is enough because the
    // versions passed in are string literals, which live as long as the program.
    auto min_version = [](const char* v) {
        return [v](TestApp& t) { change_rules(t, [v](Rules& r) { r.min_version = v; }); };
    };
    // The outer lambda copies tool and versions because it runs long after block has returned. The
    // inner one may capture by reference, since change_rules calls it before returning.
    auto block = [](const char* tool, std::vector<std::string> versions) {
        return
            [tool, versions](TestApp& t) { change_rules(t, [&](Rules& r) { r.blocked[tool] = versions; }); };
    };
    // Two steps are needed: the store is replaced by one without a key, and the cached key is
    // dropped, since a key still in the cache could be used without asking the store.
    auto forget_key = [](TestApp& t) {
        t.use_faulty_store();
        t.app->key_cache.key.reset();
    };
    // Here the store does hold a key but reading it fails, which must be told apart from an empty
    // store: the answer is keychain, not noKey.
    auto unreadable_key = [](TestApp& t) {
        t.use_faulty_store(kConnectKey).fail_read = true;
        t.app->key_cache.key.reset();
    };
    const Json cc = {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}};
    // The app runs as version 1.1.0, so a minimum of 1.1.1 already blocks it, and so does a block
    // list containing 1.1.0. Several cases break two checks at once to pin their order: a blocked
    // version with the model "not-offered" answers blocked, and a hidden model without a key
    // answers refused. The order is therefore version rules, then model, then key.
    const Case cases[] = {
        {"version gate", min_version("1.1.1"), cc, R"(err {"type":"blocked"})",
         "ERROR connect tool=cc result=failed problem=blocked", "error connect cc:blocked"},
        {"gate comes before the model check",
         min_version("2.0.0"),
         {{"tool", "cc"}, {"model", "not-offered"}},
         R"(err {"type":"blocked"})",
         "ERROR connect tool=cc result=failed problem=blocked",
         "error connect cc:blocked"},
        {"tool blocked by the rules",
         block("cx", {"1.0.0", "1.1.0"}),
         {{"tool", "cx"}, {"model", "gpt-6.2-sol"}},
         R"(err {"type":"blocked"})",
         "ERROR connect tool=cx result=failed problem=blocked",
         "error connect cx:blocked"},
        {"tool block comes before the model check",
         block("cx", {"1.1.0"}),
         {{"tool", "cx"}, {"model", "not-offered"}},
         R"(err {"type":"blocked"})",
         "ERROR connect tool=cx result=failed problem=blocked",
         "error connect cx:blocked"},
        {"no model list loaded in this run", no_models, cc, R"(err {"type":"refused"})",
         "ERROR connect tool=cc result=failed problem=refused", "error connect cc:refused"},
        {"model hidden for this tool",
         nullptr,
         {{"tool", "cx"}, {"model", "claude-sonnet-5-5"}},
         R"(err {"type":"refused"})",
         "ERROR connect tool=cx result=failed problem=refused",
         "error connect cx:refused"},
        {"model compared byte for byte",
         nullptr,
         {{"tool", "cc"}, {"model", "Claude-Sonnet-5-5"}},
         R"(err {"type":"refused"})",
         "ERROR connect tool=cc result=failed problem=refused",
         "error connect cc:refused"},
        {"model check comes before the key",
         forget_key,
         {{"tool", "gm"}, {"model", "gpt-6.2-sol"}},
         R"(err {"type":"refused"})",
         "ERROR connect tool=gm result=failed problem=refused",
         "error connect gm:refused"},
        {"credential store unreadable", unreadable_key, cc, R"(err {"type":"keychain"})",
         "ERROR connect tool=cc result=failed problem=keychain", "error connect cc:keychain"},
        {"no key stored", forget_key, cc, R"(err {"type":"noKey"})",
         "ERROR connect tool=cc result=failed problem=no_key", "error connect cc:no_key"},
        {"update_models names the line, the report stays connect",
         forget_key,
         {{"tool", "gm"}, {"model", "gemini-4-neon"}, {"updateModel", true}},
         R"(err {"type":"noKey"})",
         "ERROR update_models tool=gm result=failed problem=no_key",
         "error connect gm:no_key"},
        {"updateModel false is a plain connect",
         forget_key,
         {{"tool", "gm"}, {"model", "gemini-4-neon"}, {"updateModel", false}},
         R"(err {"type":"noKey"})",
         "ERROR connect tool=gm result=failed problem=no_key",
         "error connect gm:no_key"},
        {"updateModel null is a plain connect",
         forget_key,
         {{"tool", "gm"}, {"model", "gemini-4-neon"}, {"updateModel", nullptr}},
         R"(err {"type":"noKey"})",
         "ERROR connect tool=gm result=failed problem=no_key",
         "error connect gm:no_key"},
    };
    // Each case gets its own app, so changed rules, an emptied model list or a replaced store
    // cannot leak into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t(fake);
        prepare(t);
        // Runs after prepare because the setups take away what prepare has put in place. The check
        // is needed for the null cases, as calling an empty std::function throws.
        if (c.setup) c.setup(t);
        // Lets background work from the preparation finish first; a request arriving after clear()
        // would otherwise be counted as caused by the connect.
        t.app->runtime->wait_idle();
        fake.clear();
        const auto before = t.operation_events().size();

        EXPECT_EQ(answer_text(t.call("connect", c.args)), c.answer);
        auto lines = t.operation_events();
        // Cuts off the lines that were there before the command. If prepare left two lines and the
        // command adds one, exactly that one remains to compare.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(report_codes(t, fake), std::vector<std::string>{c.report});
        // A connect stopped by one of these checks must not leave a records directory behind.
        // Together with the unchanged settings file this shows that nothing was written.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(t.app->data_dir) / "records"));
        // Compared in every case, including those for cx and gm, so a rejected connect that
        // touched another tool's file would be noticed too.
        EXPECT_EQ(testing::read_text(t.home / ".claude/settings.json"),
                  testing::tool_fixture_text("cc/settings.realistic.json"));
    }
}

TEST_F(ConnectCommandsTest, EngineFailureIsLoggedOnceByTheEngineAndReportedWithItsCode) {
    TestApp t(fake);
    prepare(t);
    // This is valid JSON, but env is a string where an object is needed. The failure therefore
    // comes from the shape of the content and not from its syntax.
    testing::write_text(t.home / ".claude/settings.json", R"({"env": "not an object"})");
    fake.clear();
    const auto before = outcome_lines(t).size();

    auto answer = t.call("connect", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}});
    EXPECT_EQ(answer_text(answer), R"(err {"type":"file","error":{"kind":"parse","file":)" +
                                       Json(t.home.str() + native_text("/.claude/settings.json")).dump() +
                                       R"(,"line":0},"file":)" +
                                       Json(shown_path("~/.claude/settings.json")).dump() + "}");
    auto lines = outcome_lines(t);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    // Unlike the lines for checks before the engine, this one carries the model and the file.
    // Exactly one such line may appear, so the command must not log the same failure again.
    EXPECT_EQ(lines, std::vector<std::string>{"ERROR connect tool=cc model=claude-sonnet-5-5 result=failed " +
                                              native_text("problem=shape file=~/.claude/settings.json")});
    EXPECT_EQ(report_codes(t, fake), std::vector<std::string>{"error connect cc:shape"});
}

// With nothing to update, updateModel does a full connect: the key is written and the tool shows
// as connected. The log line still goes by the name update_models.
TEST_F(ConnectCommandsTest, UpdateModelOnAToolNotYetConnectedConnectsIt) {
    TestApp t(fake);
    prepare(t);
    EXPECT_EQ(answer_text(
                  t.call("connect", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}, {"updateModel", true}})),
              "ok null");
    EXPECT_EQ(outcome_lines(t).back(), "INFO update_models tool=cc model=claude-sonnet-5-5 result=ok");
    EXPECT_NE(testing::read_text(t.home / ".claude/settings.json").find(kConnectKey), std::string::npos);
    auto tools = t.call("tools");
    // An ASSERT, because the lines below index into the value. They also rely on cc being the
    // first entry of the list.
    ASSERT_TRUE(tools.ok);
    EXPECT_EQ(tools.value[0]["id"], "cc");
    EXPECT_EQ(tools.value[0]["connected"], true);
    EXPECT_EQ(tools.value[0]["model"], "claude-sonnet-5-5");
}

// Without an earlier connect there is nothing to undo, and that counts as success: the list of
// kept changes is empty, the file keeps its bytes and one ok line is logged.
TEST_F(ConnectCommandsTest, RestoreOfAToolNeverConnectedChangesNothing) {
    TestApp t(fake);
    prepare(t);
    const auto before = t.operation_events().size();
    EXPECT_EQ(answer_text(t.call("restore", {{"tool", "cx"}})), "ok []");
    EXPECT_EQ(testing::read_text(t.home / ".codex/config.toml"),
              testing::tool_fixture_text("cx/config.realistic.toml"));
    auto lines = t.operation_events();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(lines, std::vector<std::string>{"INFO restore tool=cx result=ok"});
}

TEST_F(ConnectCommandsTest, RestoreAnswersTheKeptChangesInDisplayForm) {
    TestApp t(fake);
    prepare(t);
    connect(t, "cc", "claude-sonnet-5-5");
    const auto file = t.home / ".claude/settings.json";
    Json settings = Json::parse(testing::read_text(file));
    // Stands for an edit made after the connect. The value no longer matches what connect wrote,
    // so restore must leave it alone and name it in its answer.
    settings["env"]["ANTHROPIC_BASE_URL"] = "https://gateway.example";
    testing::write_text(file, settings.dump(2));

    EXPECT_EQ(
        answer_text(t.call("restore", {{"tool", "cc"}})),
        "ok " +
            Json::array({shown_path("~/.claude/settings.json") + " \u2192 env.ANTHROPIC_BASE_URL"}).dump());
    Json after = Json::parse(testing::read_text(file));
    // The two checks belong together: the edited address survives, while the key that connect
    // wrote is removed from the same file. Keeping one change must not stop the rest of the
    // restore.
    EXPECT_EQ(after["env"]["ANTHROPIC_BASE_URL"], "https://gateway.example");
    EXPECT_EQ(testing::read_text(file).find(kConnectKey), std::string::npos);
}

TEST_F(ConnectCommandsTest, RestoreAllGoesOnPastFailingTools) {
    TestApp t(fake);
    prepare(t);
    connect(t, "cc", "claude-sonnet-5-5");
    connect(t, "cx", "gpt-6.2-sol");
    connect(t, "gm", "gemini-4-neon");
    // Neither file can be parsed any more: the JSON is cut off and the TOML key has no value. The
    // files of gm stay intact, and gm was connected last, so its restore shows that the failures
    // did not end the run.
    testing::write_text(t.home / ".claude/settings.json", "{ broken");
    testing::write_text(t.home / ".codex/config.toml", "model = \n");
    t.app->runtime->wait_idle();
    fake.clear();

    auto answer = t.call("restore_all");
    // The command itself succeeds even though two tools fail; the failures are listed inside the
    // value, each with its tool and problem.
    ASSERT_TRUE(answer.ok) << answer_text(answer);
    EXPECT_EQ(answer.value["kept"], Json::array());
    ASSERT_EQ(answer.value["failed"].size(), 2u) << answer_text(answer);
    EXPECT_EQ(answer.value["failed"][0]["tool"], "cc");
    EXPECT_EQ(answer.value["failed"][0]["problem"]["error"]["kind"], "parse");
    EXPECT_EQ(answer.value["failed"][1]["tool"], "cx");
    EXPECT_EQ(answer.value["failed"][1]["problem"]["file"], shown_path("~/.codex/config.toml"));
    // gm has two files, and both must be back to their original bytes.
    EXPECT_EQ(testing::read_text(t.home / ".gemini/.env"),
              testing::tool_fixture_text("gm/env.realistic.env"));
    EXPECT_EQ(testing::read_text(t.home / ".gemini/settings.json"),
              testing::tool_fixture_text("gm/settings.realistic.json"));
    // The summary line comes last, at ERROR level with result=partial. The reports are made per
    // tool under "restore", with none for restore_all itself.
    EXPECT_EQ(outcome_lines(t).back(), "ERROR restore_all result=partial");
    EXPECT_EQ(report_codes(t, fake),
              (std::vector<std::string>{"error restore cc:parse", "error restore cx:parse"}));
}

TEST_F(ConnectCommandsTest, BlockedVersionCanStillRestoreButNotConnect) {
    TestApp t(fake);
    prepare(t);
    connect(t, "cc", "claude-sonnet-5-5");
    connect(t, "cx", "gpt-6.2-sol");
    // Set after the two connects, which these rules would have blocked. cc is now blocked twice,
    // by the minimum version and by its own entry.
    change_rules(t, [](Rules& r) {
        r.min_version = "9.0.0";
        r.blocked["cc"] = {"1.1.0"};
    });
    // Proves that the new rules are in force; otherwise the successful restores below would say
    // nothing about blocking.
    EXPECT_EQ(answer_text(t.call("connect", {{"tool", "gm"}, {"model", "gemini-4-neon"}})),
              R"(err {"type":"blocked"})");
    EXPECT_EQ(answer_text(t.call("restore", {{"tool", "cc"}})), "ok []");
    EXPECT_EQ(testing::read_text(t.home / ".claude/settings.json"),
              testing::tool_fixture_text("cc/settings.realistic.json"));
    // cc has already been restored, so cx is the tool still connected here, and it too goes back
    // to its original file.
    EXPECT_EQ(answer_text(t.call("restore_all")), R"(ok {"kept":[],"failed":[]})");
    EXPECT_EQ(testing::read_text(t.home / ".codex/config.toml"),
              testing::tool_fixture_text("cx/config.realistic.toml"));
}

// While the operation lock is held, the commands that change tools or the key wait for it, and every
// other command answers.
TEST_F(ConnectCommandsTest, OperationLockHoldsBackOnlyTheCommandsThatChangeThings) {
    TestApp t(fake);
    prepare(t);
    // Declared after the app, so it is destroyed first: if the test ends early, the lock is let go
    // before the app is torn down.
    std::unique_lock held(t.app->op_lock);
    auto first = t.send("connect", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}});
    auto second = t.send("connect", {{"tool", "cx"}, {"model", "gpt-6.2-sol"}});

    struct Free {
        const char* command;
        Json args;
    };
    // These commands must not take the operation lock. If one of them starts to change tools or
    // the key, it belongs in the table of the next test instead.
    const Free free_commands[] = {
        {"boot", Json::object()},
        {"tools", Json::object()},
        {"models", Json::object()},
        {"balance", Json::object()},
        {"check_key", {{"input", kConnectKey}}},
        {"track",
         {{"name", "desktop_app_opened"},
          {"anonymous", "0f8fad5b-d9cb-469f-a165-70867728950e"},
          {"detail", ""}}},
        {"report", {{"event", "error"}, {"kind", "ui"}, {"code", "probe"}}},
        {"log_ui_error", {{"message", "probe"}, {"stack", ""}}},
    };
    for (const auto& c : free_commands) {
        SCOPED_TRACE(c.command);
        // The time limit turns a command stuck on the lock into an unanswered result, so the test
        // fails by name instead of hanging.
        auto answer = t.call(c.command, c.args, std::chrono::seconds(10));
        EXPECT_TRUE(answer.answered);
        EXPECT_TRUE(answer.ok) << answer_text(answer);
    }
    // Every other command has answered meanwhile; the two connects have not even begun.
    EXPECT_FALSE(ready_within(first, std::chrono::milliseconds(200)));
    // No further wait is needed: second was sent before the 200 ms spent on first, so it has had
    // at least as long to finish.
    EXPECT_FALSE(ready_within(second, std::chrono::milliseconds(0)));
    EXPECT_EQ(testing::read_text(t.home / ".claude/settings.json"),
              testing::tool_fixture_text("cc/settings.realistic.json"));
    // Not operation_events: waiting for every task would wait for the two connects too.
    for (const auto& line : t.events())
        EXPECT_EQ(line.find("operation=connect"), std::string::npos) << line;

    // Must come before the futures are read, or both would run into the 30 second limit. Which
    // connect goes first is left open; they just must not overlap.
    held.unlock();
    EXPECT_EQ(answer_text(first), "ok null");
    EXPECT_EQ(answer_text(second), "ok null");
    // One connect's lines all come before the other's: the second began after the first let go.
    EXPECT_TRUE(testing::connects_kept_apart(t.log_text(), "cc", "cx"));
}

// The counterpart of the free commands above: each command here has to take the operation lock
// before it does its work.
TEST_F(ConnectCommandsTest, EveryCommandThatChangesThingsWaitsForTheLock) {
    struct Case {
        const char* command;
        Json args;
    };
    const Case cases[] = {
        {"connect", {{"tool", "cc"}, {"model", "claude-sonnet-5-5"}}},
        {"restore", {{"tool", "cc"}}},
        {"restore_all", Json::object()},
        {"save_key", {{"input", kConnectKey}}},
        {"retry_key", Json::object()},
        {"remove_key", Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TestApp t(fake);
        prepare(t);
        std::unique_lock held(t.app->op_lock);
        auto waiting = t.send(c.command, c.args);
        // boot answers while the lock is held, so the silence of the other command is due to the
        // lock and not to an app that is not running.
        EXPECT_TRUE(t.call("boot", Json::object(), std::chrono::seconds(10)).ok);
        EXPECT_FALSE(ready_within(waiting, std::chrono::milliseconds(200)));
        held.unlock();
        // Checks just that an answer arrives once the lock is free, not that it is ok.
        EXPECT_TRUE(ready_within(waiting, std::chrono::seconds(30)));
    }
}

}  // namespace
}  // namespace calvedo

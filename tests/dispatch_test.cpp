// The dispatcher's argument rejections for every command that takes arguments: the exact texts, which
// argument is named first, and that a rejected invocation takes no lock, writes no line and asks nothing.

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::Answer;
using testing::FakeService;
using testing::TestApp;

// One command and its required text arguments; the order matters, because the first bad argument
// is the one the error names.
struct Signature {
    const char* command;
    std::vector<std::string> texts;  // the text arguments, in reading order
};

// The rejection rows are generated from this table, so a command added here gets the full set. The
// optional updateModel flag of connect is not text and has its own rows.
const Signature kSignatures[] = {
    {"check_key", {"input"}},
    {"save_key", {"input"}},
    {"connect", {"tool", "model"}},
    {"restore", {"tool"}},
    {"test", {"tool", "model"}},
    {"open", {"page", "lang"}},
    {"import_tool", {"tool"}},
    {"log_ui_error", {"message", "stack"}},
    {"track", {"name", "anonymous", "detail"}},
    {"report", {"event", "kind", "code"}},
};

// One bad invocation with the exact error text it must produce.
struct Rejection {
    std::string name;
    std::string command;
    Json args;
    // Sends the call as a bytes payload instead of a JSON object.
    bool bytes = false;
    std::string text;
};

std::string rejection_text(const std::string& command, const std::string& arg, const std::string& reason) {
    return "invalid args `" + arg + "` for command `" + command + "`: " + reason;
}

// For example, missing("test", "model") gives "invalid args `model` for command `test`: command
// test missing required key model".
std::string missing(const std::string& command, const std::string& arg) {
    return rejection_text(command, arg, "command " + command + " missing required key " + arg);
}

// Arguments that pass the type checks; each row then spoils exactly what it wants refused.
Json valid_args(const Signature& s) {
    Json args = Json::object();
    for (const auto& name : s.texts)
        args[name] = "x";
    return args;
}

// Derives the rows from the signatures. For connect the loop gives seven rows for each of its two
// arguments (one missing, six wrong types), one for the order, one for an empty object and one for
// bytes, 17 in all; five more about updateModel follow.
std::vector<Rejection> rejections() {
    // A null is present but of the wrong type, so it is reported differently from a missing key.
    // Whole and fractional numbers share one type name.
    const std::pair<Json, const char*> wrong_types[] = {
        {5, "number"},
        {-1.5, "number"},
        {true, "boolean"},
        {nullptr, "null"},
        {Json::array({"x"}), "array"},
        {Json::object({{"x", "y"}}), "object"},
    };
    std::vector<Rejection> out;
    for (const auto& s : kSignatures) {
        const std::string command = s.command;
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            const std::string& arg = s.texts[i];
            Json args = valid_args(s);
            args.erase(arg);
            out.push_back({command + " without " + arg, command, args, false, missing(command, arg)});
            for (const auto& [value, type] : wrong_types) {
                Json typed = valid_args(s);
                typed[arg] = value;
                out.push_back(
                    {command + " " + arg + " " + value.dump(), command, typed, false,
                     rejection_text(command, arg, std::string("type must be string, but is ") + type)});
            }
            // An earlier argument is read, and refused, first.
            if (i + 1 < s.texts.size()) {
                // Two faults at once: for connect, tool is 7 and model is absent, and the text
                // must speak of tool. The last argument has no successor and gets no such row.
                Json both = valid_args(s);
                both[arg] = 7;
                both.erase(s.texts[i + 1]);
                out.push_back({command + " " + arg + " before the next", command, both, false,
                               rejection_text(command, arg, "type must be string, but is number")});
            }
        }
        out.push_back(
            {command + " empty object", command, Json::object(), false, missing(command, s.texts[0])});
        // A bytes payload has no keys to read, so the first argument is blamed, with a reason of
        // its own.
        out.push_back({command + " bytes", command, Json::object(), true,
                       rejection_text(command, s.texts[0],
                                      "command " + command + " expected a value for key " + s.texts[0] +
                                          " but the IPC call used a bytes payload")});
    }
    // The optional flag of connect: absent or null is fine, any other type but a boolean is refused.
    const std::pair<Json, const char*> not_flags[] = {
        {"true", "string"}, {1, "number"}, {Json::array(), "array"}, {Json::object(), "object"}};
    // Tool and model are valid here, which leaves the flag as the only thing to refuse. The string
    // "true" is not converted to a boolean.
    for (const auto& [value, type] : not_flags) {
        out.push_back(
            {"connect updateModel " + value.dump(),
             "connect",
             {{"tool", "cc"}, {"model", "m"}, {"updateModel", value}},
             false,
             rejection_text("connect", "updateModel", std::string("type must be boolean, but is ") + type)});
    }
    // Both the flag and model are wrong; the missing text must be named, since the flag is read
    // last.
    out.push_back({"connect model before updateModel",
                   "connect",
                   {{"tool", "cc"}, {"updateModel", "yes"}},
                   false,
                   missing("connect", "model")});
    return out;
}

TEST(Dispatch, ArgumentRejectionsComeBeforeAnyLockLineOrRequest) {
    FakeService fake;
    TestApp t(fake);
    const auto rows = rejections();
    {
        // Nothing rejected may wait for the operation lock.
        std::unique_lock held(t.app->op_lock);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            auto future = t.send(row.command, row.args, row.bytes);
            // A bounded wait, because this thread holds the lock: a command that waited for it
            // would otherwise hang the test instead of failing it.
            ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            Answer answer = future.get();
            EXPECT_FALSE(answer.ok);
            // The error is a bare JSON string, unlike the object with a type that a refused
            // command answers with.
            EXPECT_EQ(answer.value, Json(row.text));
        }
    }
    // Lets background work finish first, so that a stray line or request would be seen by the
    // checks below.
    t.app->runtime->wait_idle();
    EXPECT_EQ(t.events(), std::vector<std::string>{});
    EXPECT_TRUE(fake.requests().empty());
}

// The dispatcher only hands a command over: with the one worker the system gave busy behind the operation
// lock and no further thread to be had, dispatching still returns at once, and every invocation settles later
// on a worker, never on the dispatching thread.
TEST(Dispatch, TheDispatcherNeverRunsACommandItself) {
    FakeService fake;
    fake.on("POST", "/api/desktop/report", testing::ScriptedResponse{200, "{}"});
    TestApp t(fake);
    // The runtime is replaced below, which destroys the old one, so its work is drained first.
    t.app->runtime->wait_idle();
    std::atomic<int> started{0};
    t.app->runtime = std::make_unique<Runtime>([&started](std::function<void()> body) {
        // fetch_add returns the count before the call: the first request sees 0 and gets a thread,
        // later ones see 1 or more and throw what std::thread throws when the system has none
        // left. Refused requests are counted too.
        if (started.fetch_add(1) >= 1)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(body)).detach();
    });

    // Collects one command's answer and the thread that gave it. The promise must be declared
    // first, because the future is initialised from it.
    struct Settled {
        std::promise<std::pair<std::thread::id, Answer>> promise;
        std::future<std::pair<std::thread::id, Answer>> future = promise.get_future();
    };
    Settled connect, boot;
    auto invocation = [](const char* command, Json args, Settled& settled) {
        Invocation out;
        out.command = command;
        out.args.object = std::move(args);
        // Holds settled by reference, so the Settled object must live until the answer arrives. A
        // second answer would throw, as a promise takes one value only.
        out.respond = [&settled](bool ok, Json value) {
            settled.promise.set_value({std::this_thread::get_id(), Answer{ok, std::move(value)}});
        };
        return out;
    };

    // Taken before dispatching, so that connect blocks the only worker and boot has to queue
    // behind it.
    std::unique_lock held(t.app->op_lock);
    std::thread::id dispatcher;
    // Dispatching gets its own thread, so that a blocked dispatcher shows up as a timeout and its
    // id can be told from the workers'.
    auto dispatched = std::async(std::launch::async, [&] {
        // Read again only after the wait on dispatched has succeeded, which orders this write
        // before those reads.
        dispatcher = std::this_thread::get_id();
        EXPECT_TRUE(
            dispatch_command(*t.app, invocation("connect", {{"tool", "cc"}, {"model", "m"}}, connect)));
        EXPECT_TRUE(dispatch_command(*t.app, invocation("boot", Json::object(), boot)));
    });
    ASSERT_EQ(dispatched.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the dispatcher waited for a command";
    // A slow machine cannot make this fail: boot stays unanswered however long the wait, as long
    // as the worker is held up.
    EXPECT_EQ(boot.future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "boot ran although the only worker is busy";
    // From here the worker can finish connect and go on to boot.
    held.unlock();

    ASSERT_EQ(connect.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(boot.future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [connect_thread, connect_answer] = connect.future.get();
    const auto [boot_thread, boot_answer] = boot.future.get();
    EXPECT_EQ(testing::answer_text(connect_answer), R"(err {"type":"refused"})");  // not offered
    EXPECT_TRUE(boot_answer.ok) << testing::answer_text(boot_answer);
    for (auto thread : {connect_thread, boot_thread}) {
        // Neither the thread that dispatched nor the one that released the lock may have run a
        // command.
        EXPECT_NE(thread, dispatcher);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    t.app->runtime->wait_idle();
    EXPECT_TRUE(fake.wait_for("/api/desktop/report", 1));  // the refusal's report, queued behind them
    EXPECT_GE(started.load(), 2);                          // more threads were asked for, and refused
}

TEST(Dispatch, NamesAreMatchedExactly) {
    for (const char* name :
         {"boot",         "tools",          "models",  "balance",     "check_key",   "save_key",
          "retry_key",    "connect",        "restore", "restore_all", "remove_key",  "test",
          "check_update", "install_update", "restart", "open",        "import_tool", "upload_logs",
          "log_ui_error", "track",          "report"})
        EXPECT_TRUE(command_id(name).has_value()) << name;
    // Near misses: other case, a hyphen for the underscore, one letter too few or too many, and
    // blanks at either end. A match by prefix or with trimming would let some of them through.
    for (const char* name :
         {"Boot", "check-key", "", "boo", "boots", "restore_all ", " boot", "install_updates",
          "install_updat", "check_updatex", "remove_keys", "log_ui_erro", "REPORT"})
        EXPECT_FALSE(command_id(name).has_value()) << name;
    // The name is echoed as it was sent, not normalised.
    EXPECT_EQ(unknown_command_text("Boot"), "Command Boot not found");
}

}  // namespace
}  // namespace calvedo

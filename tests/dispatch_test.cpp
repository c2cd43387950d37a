// The dispatcher's argument rejections for every command that takes arguments: the exact texts, which
// argument is named first, and that a rejected invocation takes no lock, writes no line and asks nothing.

#include <system_error>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::Answer;
using testing::FakeService;
using testing::TestApp;

struct Signature {
    const char* command;
    std::vector<std::string> texts;  // the text arguments, in reading order
};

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

struct Rejection {
    std::string name;
    std::string command;
    Json args;
    bool bytes = false;
    std::string text;
};

std::string rejection_text(const std::string& command, const std::string& arg, const std::string& reason) {
    return "invalid args `" + arg + "` for command `" + command + "`: " + reason;
}

std::string missing(const std::string& command, const std::string& arg) {
    return rejection_text(command, arg, "command " + command + " missing required key " + arg);
}

Json valid_args(const Signature& s) {
    Json args = Json::object();
    for (const auto& name : s.texts)
        args[name] = "x";
    return args;
}

std::vector<Rejection> rejections() {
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
                Json both = valid_args(s);
                both[arg] = 7;
                both.erase(s.texts[i + 1]);
                out.push_back({command + " " + arg + " before the next", command, both, false,
                               rejection_text(command, arg, "type must be string, but is number")});
            }
        }
        out.push_back(
            {command + " empty object", command, Json::object(), false, missing(command, s.texts[0])});
        out.push_back({command + " bytes", command, Json::object(), true,
                       rejection_text(command, s.texts[0],
                                      "command " + command + " expected a value for key " + s.texts[0] +
                                          " but the IPC call used a bytes payload")});
    }
    // The optional flag of connect: absent or null is fine, any other type but a boolean is refused.
    const std::pair<Json, const char*> not_flags[] = {
        {"true", "string"}, {1, "number"}, {Json::array(), "array"}, {Json::object(), "object"}};
    for (const auto& [value, type] : not_flags) {
        out.push_back(
            {"connect updateModel " + value.dump(),
             "connect",
             {{"tool", "cc"}, {"model", "m"}, {"updateModel", value}},
             false,
             rejection_text("connect", "updateModel", std::string("type must be boolean, but is ") + type)});
    }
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
            ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            Answer answer = future.get();
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, Json(row.text));
        }
    }
    t.app->runtime->wait_idle();
    EXPECT_EQ(t.events(), std::vector<std::string>{});
    EXPECT_TRUE(fake.requests().empty());
}

// With no thread to be had, every invocation still settles (on the caller's thread) and the program lives on.
TEST(Dispatch, InvocationsSettleWhenNoThreadCanBeStarted) {
    FakeService fake;
    fake.on("POST", "/api/desktop/report", testing::ScriptedResponse{200, "{}"});
    TestApp t(fake);
    t.app->runtime->wait_idle();
    int refused = 0;
    t.app->runtime = std::make_unique<Runtime>([&refused](std::function<void()>) {
        ++refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const Answer boot = t.call("boot");
    EXPECT_TRUE(boot.ok) << testing::answer_text(boot);
    const Answer connect = t.call("connect", {{"tool", "cc"}, {"model", "m"}});  // not offered: fails, reports
    EXPECT_EQ(testing::answer_text(connect), R"(err {"type":"refused"})");
    t.app->runtime->wait_idle();
    EXPECT_GE(refused, 3);  // the two invocations and the error report
    EXPECT_TRUE(fake.wait_for("/api/desktop/report", 1));
}

TEST(Dispatch, NamesAreMatchedExactly) {
    for (const char* name :
         {"boot",         "tools",          "models",  "balance",     "check_key",   "save_key",
          "retry_key",    "connect",        "restore", "restore_all", "remove_key",  "test",
          "check_update", "install_update", "restart", "open",        "import_tool", "upload_logs",
          "log_ui_error", "track",          "report"})
        EXPECT_TRUE(command_id(name).has_value()) << name;
    for (const char* name :
         {"Boot", "check-key", "", "boo", "boots", "restore_all ", " boot", "install_updates",
          "install_updat", "check_updatex", "remove_keys", "log_ui_erro", "REPORT"})
        EXPECT_FALSE(command_id(name).has_value()) << name;
    EXPECT_EQ(unknown_command_text("Boot"), "Command Boot not found");
}

}  // namespace
}  // namespace calvedo

#include "core/problem/problem.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

struct ProblemCase {
    const char* name;
    Problem problem;
    const char* json;
    const char* code;
};

TEST(Problem, JsonFormAndCode) {
    const ProblemCase cases[] = {
        {"api net", Problem::api(FailKind::net), R"({"type":"api","fail":"net"})", "net"},
        {"record", Problem::file_problem("", FileError::record()),
         R"({"type":"file","error":{"kind":"record"},"file":""})", "record"},
        {"parse line 12",
         Problem::file_problem("%USERPROFILE%\\.codex\\config.toml",
                               FileError::parse("/home/u/.codex/config.toml", 12)),
         R"({"type":"file","error":{"kind":"parse","file":"/home/u/.codex/config.toml","line":12},"file":"%USERPROFILE%\\.codex\\config.toml"})",
         "parse"},
        {"parse line 0 is shape", Problem::file_problem("d", FileError::parse("p", 0)),
         R"({"type":"file","error":{"kind":"parse","file":"p","line":0},"file":"d"})", "shape"},
        {"permission", Problem::file_problem("d", FileError::permission("p")),
         R"({"type":"file","error":{"kind":"permission","file":"p"},"file":"d"})", "permission"},
        {"noKey", Problem::no_key(), R"({"type":"noKey"})", "no_key"},
        {"keychain", Problem::keychain(), R"({"type":"keychain"})", "keychain"},
        {"refused", Problem::refused(), R"({"type":"refused"})", "refused"},
        {"blocked", Problem::blocked(), R"({"type":"blocked"})", "blocked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problem_to_json(c.problem).dump(), c.json);
        EXPECT_EQ(problem_code(c.problem), c.code);
    }
}

TEST(Problem, FailKindWordsRoundTrip) {
    for (const char* w : {"bad", "off", "expired", "quota", "denied", "balance", "model", "net", "busy"}) {
        auto kind = fail_kind_from_word(w);
        ASSERT_TRUE(kind.has_value()) << w;
        EXPECT_EQ(fail_kind_word(*kind), w);
    }
    EXPECT_FALSE(fail_kind_from_word("Bad").has_value());
}

}  // namespace
}  // namespace calvedo

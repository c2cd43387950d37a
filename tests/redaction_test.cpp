#include "core/diag/redaction.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text/unicode.hpp"
#include "core/diag/compiled_pattern.hpp"
#include "core/diag/logger.hpp"

namespace calvedo {
namespace {

std::shared_ptr<Logger> make_logger(std::string_view home) {
    auto logger = Logger::create("/nonexistent/logs", home);
    EXPECT_TRUE(logger.has_value());
    return *logger;
}

// The "key=value" part of a one-field line, as it reaches the file.
std::string rendered(const Logger& logger, std::string_view event, const std::string& key,
                     const std::string& value) {
    const std::string line = format_log_line_at(logger, LogLevel::info, event, {{key, value}},
                                                std::chrono::system_clock::time_point{});
    const std::string prefix = "1970-01-01T00:00:00.000Z INFO " + std::string(event) + " ";
    EXPECT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_EQ(line.back(), '\n');
    return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

struct FieldCase {
    const char* name;
    std::string key;
    std::string value;
    std::string expected;  // "key=value" as written
};

void check_cases(const Logger& logger, std::string_view event, const std::vector<FieldCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rendered(logger, event, c.key, c.value), c.expected);
    }
}

TEST(Redaction, ModelRule) {
    const auto logger = make_logger("");
    check_cases(*logger, "connect",
                {
                    {"dotted id", "model", "gpt-5.2", "model=gpt-5.2"},
                    {"hyphens", "model", "claude-sonnet-5-5", "model=claude-sonnet-5-5"},
                    {"slash colon underscore", "model", "provider/model:tag_1", "model=provider/model:tag_1"},
                    {"empty goes on and is quoted", "model", "", R"(model="")"},
                    {"blank", "model", "gpt 5", "model=[redacted]"},
                    {"non-ASCII letter", "model", "gpt-\xC3\xA9t\xC3\xA9", "model=[redacted]"},
                    {"invalid byte", "model", "gpt\xFF", "model=[redacted]"},
                    {"quote", "model", "gpt\"5", "model=[redacted]"},
                    // Allowed characters still pass the later rules.
                    {"prefix inside a model id", "model", "gpt-cv-1", "model=gpt-[redacted]"},
                    {"long run", "model", std::string(40, 'a'), "model=[redacted]"},
                    {"other key keeps blanks", "tool", "gpt 5", R"(tool="gpt 5")"},
                });
}

TEST(Redaction, PayloadRuleOnlyForMessage) {
    const auto logger = make_logger("");
    check_cases(*logger, "connect",
                {
                    {"config contents", "message", R"(connect failed: config contents: {"model": "x"})",
                     R"(message="connect failed: [redacted]")"},
                    {"err value", "message", "bad: err value = 12", R"(message="bad: [redacted]")"},
                    {"configuration file contents", "message", "x configuration file contents: a",
                     R"(message="x [redacted]")"},
                    {"config file content", "message", "config file content= b", "message=[redacted]"},
                    {"quoted label", "message", R"({"prompt": "tell me"})", R"(message="{\"[redacted]")"},
                    {"http response body, any case", "message", "status 500 HTTP Response Body: oops",
                     R"(message="status 500 [redacted]")"},
                    {"model response", "message", "model response:x", "message=[redacted]"},
                    {"response body", "message", "response body= y", "message=[redacted]"},
                    {"runs across lines", "message", "failed: prompt: line one\nline two",
                     R"(message="failed: [redacted]")"},
                    {"first label wins", "message", "a prompt: b config: c", R"(message="a [redacted]")"},
                    {"label inside a word", "message", "reconfig: x", R"(message="reconfig: x")"},
                    {"label without separator", "message", "config contents follow",
                     R"(message="config contents follow")"},
                    {"other key", "problem", "config contents: x", R"(problem="config contents: x")"},
                });
}

TEST(Redaction, SecretRule) {
    const auto logger = make_logger("");
    const std::string alnum32 = "abcdefghijklmnopqrstuvwxyz012345";
    check_cases(
        *logger, "connect",
        {
            {"32 letters and digits", "v", alnum32, "v=[redacted]"},
            {"31 stay", "v", alnum32.substr(1), "v=" + alnum32.substr(1)},
            {"run inside text", "v", "id=" + alnum32 + "Z/x", "v=id=[redacted]/x"},
            {"hyphenated uuid stays", "v", "f0098f3a-d14b-4b08-b321-8b1e7ece84ef",
             "v=f0098f3a-d14b-4b08-b321-8b1e7ece84ef"},
            {"uuid without hyphens", "v", "f0098f3ad14b4b08b3218b1e7ece84ef", "v=[redacted]"},
            {"authorization with bearer", "v", "Authorization: Bearer abc.def", "v=[redacted]"},
            {"authorization without bearer", "v", "sent authorization=xyz ok", R"(v="sent [redacted] ok")"},
            {"bearer alone", "v", "use bearer tok123 now", R"(v="use [redacted] now")"},
            {"bearer needs white space", "v", "bearer:tok", "v=bearer:tok"},
            {"api_key with quotes", "v", "api_key: 'secret'", "v=[redacted]'"},
            {"api-key", "v", "api-key=k1", "v=[redacted]"},
            {"api key with blank, upper case", "v", "API KEY : k2", "v=[redacted]"},
            {"apikey", "v", "apikey=k3", "v=[redacted]"},
            {"json token", "v", R"({"token": "abc"})", R"(v="{\"[redacted]\"}")"},
            {"label without value", "v", "token=", "v=token="},
            {"token needs a separator", "v", "max tokens: 5", R"(v="max tokens: 5")"},
            {"token inside a word", "v", "mytoken=abc", "v=mytoken=abc"},
            {"Unicode letter before the label", "v", "\xC3\xA9token=abc", "v=\xC3\xA9token=abc"},
            {"Unicode blank after the label", "v", "authorization:\xC2\xA0xyz", "v=[redacted]"},
            {"key prefix", "v", "cv-AbC_1.2", "v=[redacted]"},
            {"key prefix upper case", "v", "CV-ABC", "v=[redacted]"},
            {"encoded hyphen", "v", "cv%2Dabc", "v=[redacted]"},
            {"prefix keeps a following quote", "v", "key cv-abc\"rest", R"(v="key [redacted]\"rest")"},
            {"prefix stops at backtick", "v", "cv-abc`x", "v=[redacted]`x"},
            {"prefix inside a folder name", "v", "/tmp/dev-cv-x/y z", R"(v="/tmp/dev-[redacted] z")"},
            {"prefix alone", "v", "cv-", "v=[redacted]"},
            {"label hidden in an earlier value", "v", "token=a,bearer xyz tail", R"(v="[redacted] tail")"},
            {"json-like header dump", "v", "{token:abc,authorization:Bearer xyz}", "v={[redacted]"},
            {"label split by a blank at the end of a value", "v", "token=a[api key:xyz", "v=[redacted]"},
            {"key run over a label", "v", "cv-x;api_key= 'k' ok", R"(v="[redacted]' ok")"},
            // A key glued to a long run gives its prefix letters to the run's match; it still goes whole.
            {"key glued to a long run", "v", "id=" + alnum32 + "cv-SECRET_KEY_1234 ok",
             R"(v="id=[redacted] ok")"},
            {"encoded key glued to a long run", "v", alnum32 + "CV%2dSECRET", "v=[redacted]"},
            // U+180E is no longer white space, so it does not end the token; U+3000 is.
            {"mongolian vowel separator", "v",
             "cv-abc\xE1\xA0\x8E"
             "def",
             "v=[redacted]"},
            {"ideographic space", "v",
             "cv-abc\xE3\x80\x80"
             "def",
             R"(v="[redacted] def")"},
        });
}

TEST(Redaction, HomeRule) {
    const auto windows = make_logger(R"(C:\Users\My User)");
    check_cases(
        *windows, "connect",
        {
            {"backslashes, unquoted", "file", R"(C:\Users\My User\.codex)", R"(file=~\.codex)"},
            {"lower case, forward slashes", "file", "c:/users/my user/x", "file=~/x"},
            {"%20 for the blank", "file", "C:/Users/My%20User/x", "file=~/x"},
            {"doubled slashes", "file", R"(C:\\Users//My User)", "file=~"},
            {"not anchored at a component end", "file", R"(C:\Users\My Username)", "file=~name"},
            {"every occurrence", "file", R"(a C:\Users\My User b C:/Users/My User)", R"(file="a ~ b ~")"},
            {"other folder", "file", R"(C:\Users\Other)", R"(file=C:\Users\Other)"},
        });
    const auto linux_home = make_logger("/home/my user");
    check_cases(*linux_home, "startup",
                {
                    {"linux", "data_dir", "/home/my user/.local/share/Calvedo Desktop",
                     R"(data_dir="~/.local/share/Calvedo Desktop")"},
                    {"linux, any spelling", "data_dir", R"(\HOME\\My%20USER\x)", R"(data_dir=~\x)"},
                });
    const auto no_home = make_logger("");
    check_cases(*no_home, "startup",
                {{"no home text", "file", "/home/my user/x", R"(file="/home/my user/x")"}});
}

TEST(Redaction, BlankRule) {
    const auto logger = make_logger("");
    check_cases(*logger, "e",
                {
                    {"tab", "v", "a\tb", R"(v="a b")"},
                    {"line break", "v", "a\nb", R"(v="a b")"},
                    {"runs are not merged", "v", "a\r\nb", R"(v="a  b")"},
                    {"nothing trimmed", "v", " x ", R"(v=" x ")"},
                    {"NUL", "v", std::string("a\0b", 3), R"(v="a b")"},
                    {"DEL", "v",
                     "a\x7f"
                     "b",
                     R"(v="a b")"},
                    {"C1 control", "v",
                     "a\xC2\x9B"
                     "b",
                     R"(v="a b")"},
                    {"next line", "v",
                     "a\xC2\x85"
                     "b",
                     R"(v="a b")"},
                    {"no-break space", "v",
                     "a\xC2\xA0"
                     "b",
                     R"(v="a b")"},
                    {"line separator", "v",
                     "a\xE2\x80\xA8"
                     "b",
                     R"(v="a b")"},
                    {"zero width space is not white space", "v",
                     "a\xE2\x80\x8B"
                     "b",
                     "v=a\xE2\x80\x8B"
                     "b"},
                });
}

TEST(Redaction, BlankRuleFollowsWhiteSpaceProperty) {
    const auto blank_class = CompiledPattern::compile(R"([\p{White_Space}\p{Cc}])");
    ASSERT_TRUE(blank_class.has_value());
    MatchScratch scratch;
    for (char32_t cp = 0; cp < 0x30000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        std::string c;
        append_utf8(c, cp);
        auto found = blank_class->find(c, 0, scratch);
        ASSERT_TRUE(found.has_value());
        const bool blank = found->has_value();
        const std::string redacted = redact_value("e", "v", "." + c + ".", nullptr, scratch);
        ASSERT_EQ(redacted == ". .", blank) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Redaction, Quoting) {
    const auto logger = make_logger("");
    check_cases(
        *logger, "e",
        {
            {"empty", "v", "", R"(v="")"},
            {"backslash without blank stays", "v", R"(C:\x\y)", R"(v=C:\x\y)"},
            {"backslash doubled when quoted", "v", R"(C:\x y)", R"(v="C:\\x y")"},
            {"double quote alone quotes", "v", R"(say"hi)", R"(v="say\"hi")"},
            {"single quote does not", "v", "it's", "v=it's"},
            {"combining mark", "v", "e\xCC\x81 x", R"(v="e\u{301} x")"},
            {"combining mark unquoted stays", "v", "e\xCC\x81", "v=e\xCC\x81"},
            {"variation selector", "v", "\xE2\x9D\xA4\xEF\xB8\x8F ok", "v=\"\xE2\x9D\xA4\\u{fe0f} ok\""},
            {"zero width joiner", "v", "a\xE2\x80\x8D b", R"(v="a\u{200d} b")"},
            {"format character", "v", "a\xC2\xAD b", R"(v="a\u{ad} b")"},
            {"private use", "v", "\xEE\x80\x80 b", R"(v="\u{e000} b")"},
            {"unassigned", "v", "\xCD\xB8 b", R"(v="\u{378} b")"},
            {"noncharacter", "v", "\xEF\xBF\xBF b", R"(v="\u{ffff} b")"},
            {"supplementary private use", "v", "\xF3\xB0\x80\x80 b", R"(v="\u{f0000} b")"},
            {"spacing mark is printable", "v", "\xE0\xA4\x83 b", "v=\"\xE0\xA4\x83 b\""},
            {"letters and emoji are printable", "v", "\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82",
             "v=\"\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x99\x82\""},
            {"invalid bytes become U+FFFD", "v", "a\xFF b", "v=\"a\xEF\xBF\xBD b\""},
            {"ASCII punctuation as is", "v", "a !#$%&'()*+,-./:;<=>?@[]^_`{|}~",
             R"(v="a !#$%&'()*+,-./:;<=>?@[]^_`{|}~")"},
        });
}

TEST(Redaction, CapsCutAtCharacters) {
    const auto logger = make_logger("");
    const std::string dashes(1000, '-');
    const std::string e_acute = "\xC3\xA9";
    std::string accents;
    for (int i = 0; i < 2600; ++i)
        accents += e_acute;
    check_cases(*logger, "ui_error",
                {
                    {"message 300", "message", dashes, "message=" + dashes.substr(0, 300)},
                    {"stack 2000", "stack", std::string(5000, '.'), "stack=" + std::string(2000, '.')},
                    {"character crossing 300 is dropped", "message", std::string(299, '-') + e_acute + "-",
                     "message=" + std::string(299, '-')},
                    {"stack cut at an even byte", "stack", accents, "stack=" + accents.substr(0, 2000)},
                    {"other keys are whole", "url", dashes, "url=" + dashes},
                });
    check_cases(
        *logger, "connect",
        {
            {"message under another event", "message", dashes, "message=" + dashes},
            {"stack under another event", "stack", std::string(5000, '.'), "stack=" + std::string(5000, '.')},
        });
    // The general cap applies to the value before quoting.
    const std::string big(kLogCapBytes + 10, '-');
    EXPECT_EQ(redact_value("connect", "v", big, nullptr).size(), kLogCapBytes);
}

// A batch of nasty values: whatever surrounds them, no key, bearer value, labelled secret or home path
// reaches the line.
TEST(Redaction, NoSecretOrHomeSurvives) {
    const auto logger = make_logger("/home/My User");
    std::mt19937 random(20261215);
    const auto pick = [&](const std::vector<std::string>& choices) {
        return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
    };
    const auto token = [&](std::size_t length) {
        static const std::string chars =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._~+/-";
        std::string out = "Q";  // a fixed first letter keeps the token from starting with punctuation
        while (out.size() < length)
            out += chars[random() % chars.size()];
        return out;
    };
    const std::vector<std::string> separators = {
        " ", "\t", "\n", "\r\n", "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", ", ", "(", "[",
        "=", "\"", "'",  "`",    ";",
    };
    const std::vector<std::string> homes = {
        "/home/My User",      "/HOME/my user",    R"(\home\My User)",
        "//home///my%20user", "/home/MY%20USER/", R"(/home\my user)",
    };
    const std::vector<std::string> keys = {"message", "file", "problem", "stack", "model", "detail"};
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> secrets;
        std::string value;
        for (int part = 0; part < 4; ++part) {
            value += pick(separators);
            const std::string secret = token(12 + random() % 20);
            switch (random() % 7) {
                case 0:
                    value += pick({"cv-", "CV-", "cv%2d", "cv%2D", "xcv-"}) + secret;
                    secrets.push_back(secret);
                    break;
                case 1:
                    value += pick({"Authorization: Bearer ", "authorization=", "AUTHORIZATION :\t",
                                   "Bearer  ", "bearer\xC2\xA0"}) +
                             secret;
                    secrets.push_back(secret);
                    break;
                case 2:
                    value +=
                        pick({"api_key=", "API-KEY: ", "apikey = '", "\"token\": \"", "Token=", "api key:"}) +
                        secret;
                    secrets.push_back(secret);
                    break;
                case 3: {
                    std::string run;
                    const std::size_t length = 32 + random() % 40;
                    while (run.size() < length)
                        run += "aZ09xQ"[random() % 6];
                    value += run;
                    secrets.push_back(run);
                    break;
                }
                case 4:
                    value += pick(homes) + pick({"", "/.codex", "\\x y"});
                    break;
                default:
                    value += pick({"connect failed", "ok", "\xC3\xA9t\xC3\xA9", "C:\\tmp", "1.2.3"});
                    break;
            }
        }
        const std::string key = pick(keys);
        const std::string line = format_log_line_at(*logger, LogLevel::error, "connect", {{key, value}},
                                                    std::chrono::system_clock::now());
        SCOPED_TRACE(value);
        for (const auto& secret : secrets)
            ASSERT_EQ(line.find(secret), std::string::npos) << line;
        std::string folded;
        for (char c : line)
            folded += c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at; (at = folded.find("%20")) != std::string::npos;)
            folded.replace(at, 3, " ");
        ASSERT_EQ(folded.find("home"), std::string::npos) << line;
        std::size_t run = 0;
        for (char c : line) {
            run = std::isalnum(static_cast<unsigned char>(c)) ? run + 1 : 0;
            ASSERT_LT(run, 32u) << line;
        }
    }
}

}  // namespace
}  // namespace calvedo

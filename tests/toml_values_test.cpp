#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <toml++/toml.h>

#include "core/doc/toml/toml_value_decoder.hpp"
#include "core/doc/toml/toml_value_writer.hpp"

namespace calvedo {
namespace {

using toml::json_to_toml_value;
using toml::toml_key;
using toml::toml_to_json;

struct ReadCase {
    const char* toml;
    Json json;
};

TEST(TomlToJson, ConvertsEachKindOfValue) {
    const ReadCase cases[] = {
        {"\"text\"", "text"},
        {"'C:\\path'", "C:\\path"},
        {"\"\\e[0m \\x41 \\u00e9 \\U0001F600 \\\" \\\\ \\t\"",
         "\x1B[0m A \xC3\xA9 \xF0\x9F\x98\x80 \" \\ \t"},
        {"\"\"\"\nfirst\\\n    second\"\"\"", "firstsecond"},
        {"'''\nraw \\n'''", "raw \\n"},
        {"42", 42},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"0xDEAD_beef", std::int64_t{0xDEADBEEF}},
        {"0o755", 0755},
        {"0b1010", 10},
        {"1_000", 1000},
        {"1.0", 1.0},
        {"-0.5e-3", -0.5e-3},
        {"6.02E+23", 6.02e23},
        {"nan", nullptr},
        {"-nan", nullptr},
        {"+inf", nullptr},
        {"-inf", nullptr},
        {"true", true},
        {"false", false},
        // Date-times read as their RFC 3339 text: "T", upper-case "Z", seconds always written.
        {"1979-05-27T07:32:00Z", "1979-05-27T07:32:00Z"},
        {"1979-05-27 07:32:00.999-07:00", "1979-05-27T07:32:00.999-07:00"},
        {"1979-05-27t07:32z", "1979-05-27T07:32:00Z"},
        {"1979-05-27T07:32", "1979-05-27T07:32:00"},
        {"1979-05-27", "1979-05-27"},
        {"07:32", "07:32:00"},
        {"00:32:00.5", "00:32:00.5"},
        {"[1, 'two', [3.0], { a.b = 4 }]", Json::parse(R"([1, "two", [3.0], {"a": {"b": 4}}])")},
        {"[\n  1, # one\n  2,\n]", Json::parse("[1, 2]")},
        {"{ b = 1, a = { c = [] }, }", Json::parse(R"({"b": 1, "a": {"c": []}})")},
        {"{}", Json::object()},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.toml);
        const std::optional<Json> got = toml_to_json(c.toml);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->type(), c.json.type()) << got->dump();
        EXPECT_EQ(*got, c.json);
    }
}

TEST(TomlToJson, RefusesWhatIsNotExactlyOneValue) {
    for (const char* text :
         {"", "x", "1 2", "1\nb = 2", "\"open", "1979-02-29", "9223372036854775808", "[1,,2]",
          "{ a = 1, a = 2 }", "0x", "+0x10", "01", "1.", ".5", "1e", "1__0", "'\\x'\x01'"}) {
        EXPECT_FALSE(toml_to_json(text).has_value()) << text;
    }
}

struct WriteCase {
    Json json;
    const char* toml;
};

TEST(JsonToTomlValue, WritesTomlOneZeroSyntax) {
    const WriteCase cases[] = {
        {nullptr, "\"\""},
        {true, "true"},
        {-7, "-7"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        // Beyond the signed range TOML has no integer: the nearest float.
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551616.0"},
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {123456789.125, "123456789.125"},
        {"plain", "\"plain\""},
        // Escapes of TOML 1.0 only: no \e and no \x, which 1.0 readers refuse.
        {"q\" b\\ \b\t\n\f\r \x1B \x01 \x7F", R"("q\" b\\ \b\t\n\f\r \u001B \u0001 \u007F")"},
        {"\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {Json::array(), "[]"},
        {Json::parse(R"([1, "a", null, [2.5]])"), "[1, \"a\", \"\", [2.5]]"},
        {Json::object(), "{}"},
        {Json::parse(R"({"a": 1, "b c": {"d": []}, "": true})"),
         R"({ a = 1, "b c" = { d = [] }, "" = true })"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.json.dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(json_to_toml_value(c.json), c.toml);
    }
}

TEST(JsonToTomlValue, ReadsBackAsTheSameValueHereAndInATomlOneZeroReader) {
    const Json values[] = {
        0.1,
        1.0 / 3.0,
        -2.5e-310,
        1.7976931348623157e308,
        5e-324,
        9007199254740993.0,
        std::numeric_limits<std::int64_t>::min(),
        Json::parse(R"({"name": "x", "env": {"A": "1", "B.C": "2"}, "args": ["-y", "pkg"], "n": 131072})"),
        "line\nbreak \"quoted\" 'single' # not a comment",
    };
    for (const Json& value : values) {
        SCOPED_TRACE(value.dump());
        const std::string text = json_to_toml_value(value);
        const std::optional<Json> back = toml_to_json(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->type(), value.type() == Json::value_t::number_unsigned ? Json::value_t::number_integer
                                                                               : value.type());
        EXPECT_EQ(*back, value);
        try {
            const ::toml::table table = ::toml::parse("v = " + text);
            if (value.is_number_float()) {
                EXPECT_EQ(table["v"].value<double>(), value.get<double>());
            } else if (value.is_string()) {
                EXPECT_EQ(table["v"].value<std::string>(), value.get<std::string>());
            }
        } catch (const ::toml::parse_error& e) {
            ADD_FAILURE() << "toml++ refuses " << text << ": " << e.description();
        }
    }
}

TEST(TomlKey, BareWhereAllowedElseQuoted) {
    EXPECT_EQ(toml_key("model_providers"), "model_providers");
    EXPECT_EQ(toml_key("A-z_09"), "A-z_09");
    EXPECT_EQ(toml_key("calvedo/kimi-k3"), "\"calvedo/kimi-k3\"");
    EXPECT_EQ(toml_key("a.b"), "\"a.b\"");
    EXPECT_EQ(toml_key(""), "\"\"");
    EXPECT_EQ(toml_key("with space"), "\"with space\"");
    EXPECT_EQ(toml_key("\xC3\xA9"), "\"\xC3\xA9\"");
}

}  // namespace
}  // namespace calvedo

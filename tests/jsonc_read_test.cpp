// Reading JSON with comments: accepted and refused syntax, where errors point, nesting, and decoded values.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/doc/jsonc/jsonc_tree.hpp"

namespace calvedo {
namespace {

struct SyntaxCase {
    const char* name;
    std::string text;
    bool accepted;
    std::size_t offset;  // where the error begins, for a refused text
};

TEST(JsoncRead, AcceptsCommentsAndTrailingCommasAndRefusesEverythingElseAtTheOffendingToken) {
    const SyntaxCase cases[] = {
        {"trailing comma in object", R"({"a": 1,})", true, 0},
        {"trailing comma in array", R"({"a": [1, 2,],})", true, 0},
        {"comments everywhere", "/* head */ {// one\n\"a\" /* x */ : /* y */ 1 /* z */, // two\n} // tail",
         true, 0},
        {"line comment at end without newline", R"({"a": 1} //)", true, 0},
        {"only comments", "// nothing\n/* here */\n", true, 0},
        {"empty text", "", true, 0},
        {"root that is not an object", "[1, 2]", true, 0},
        {"lone carriage return is a blank", "{\"a\":\r1}", true, 0},
        {"bare name", R"({a: 1})", false, 1},
        {"single-quoted name", R"({'a': 1})", false, 1},
        {"single-quoted value", R"({"a": 'x'})", false, 6},
        {"number as name", R"({1: 1})", false, 1},
        {"missing comma between members", R"({"a": 1 "b": 2})", false, 8},
        {"missing comma between elements", R"({"a": [1 2]})", false, 9},
        {"hexadecimal", R"({"a": 0x10})", false, 6},
        {"leading plus", R"({"a": +1})", false, 6},
        {"leading dot", R"({"a": .5})", false, 6},
        {"trailing dot", R"({"a": 1.})", false, 6},
        {"leading zero", R"({"a": 012})", false, 6},
        {"lone minus", R"({"a": -})", false, 6},
        {"exponent without digits", R"({"a": 1e+})", false, 6},
        {"Infinity", R"({"a": Infinity})", false, 6},
        {"negative Infinity", R"({"a": -Infinity})", false, 6},
        {"NaN", R"({"a": NaN})", false, 6},
        {"other bare word", R"({"a": undefined})", false, 6},
        {"capitalised word", R"({"a": True})", false, 6},
        {"comma alone in object", R"({,})", false, 1},
        {"double comma", R"({"a": 1,,})", false, 8},
        {"comma alone in array", R"([,])", false, 1},
        {"missing colon", R"({"a" 1})", false, 5},
        {"missing value", R"({"a": })", false, 6},
        {"second root value", R"({"a": 1} {})", false, 9},
        {"unterminated object", R"({"a": 1)", false, 7},
        {"unterminated string", R"({"a": "x)", false, 6},
        {"raw line break in string", "{\"a\": \"x\ny\"}", false, 8},
        {"raw tab in string", "{\"a\": \"x\ty\"}", false, 8},
        {"invalid escape", R"({"a": "x\qy"})", false, 8},
        {"short unicode escape", R"({"a": "\u12"})", false, 7},
        {"unterminated block comment", R"({"a": 1} /* open)", false, 9},
        {"lone slash", R"({"a": 1} /)", false, 9},
        {"form feed is not a blank", "{\"a\":\f1}", false, 5},
        {"no-break space is not a blank", "{\"a\":\xC2\xA0 1}", false, 5},
        {"error on a later line points there", "{\n  \"a\": 1\n  \"b\": 2\n}", false, 13},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tree = JsoncTree::parse(c.text);
        ASSERT_EQ(tree.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(tree->render(), c.text);
        } else {
            EXPECT_EQ(tree.error().offset, c.offset) << tree.error().message;
            EXPECT_FALSE(tree.error().message.empty());
        }
    }
}

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// `pairs` objects each holding one member: two levels apiece.
std::string nested_members(std::size_t pairs, const std::string& innermost) {
    std::string text;
    for (std::size_t i = 0; i < pairs; ++i)
        text += "{\"k\":";
    text += innermost;
    text += std::string(pairs, '}');
    return text;
}

TEST(JsoncRead, NestingStopsAt512LevelsCountingObjectsArraysAndMembers) {
    EXPECT_TRUE(JsoncTree::parse(nested_arrays(512)).has_value());
    const auto arrays = JsoncTree::parse(nested_arrays(513));
    ASSERT_FALSE(arrays.has_value());
    EXPECT_EQ(arrays.error().offset, 512u);

    EXPECT_TRUE(JsoncTree::parse(nested_members(256, "1")).has_value());
    const auto members = JsoncTree::parse(nested_members(256, "[]"));
    ASSERT_FALSE(members.has_value());
    EXPECT_EQ(members.error().offset, 256u * 5);

    // Far past the limit the refusal comes from the count, not from the machine stack.
    EXPECT_FALSE(JsoncTree::parse(std::string(1'000'000, '[')).has_value());
    EXPECT_FALSE(JsoncTree::parse(nested_members(500'000, "1")).has_value());
}

const char* const kValues = R"({
  // values of every kind
  "text": "plain",
  "escapes": "q\" b\\ s\/ \b\f\n\r\t \u00e9 \u20AC \uD834\uDD1E",
  "raw": "é € 𝄞",
  "int": 42,
  "negative": -7,
  "zero": 0,
  "float": 1.5,
  "one point zero": 1.0,
  "exponent": 1e2,
  "flags": [true, false, null],
  "nested": {"inner": {"deep": "yes"}, "list": [{"a": 1}]},
  "dup": 1,
  "dup": 2,
  "with \"quote\"": "named with an escape",
  "": "empty name",
}
)";

TEST(JsoncRead, GetDecodesValuesAndFollowsObjectsOnly) {
    const auto tree = JsoncTree::parse(kValues);
    ASSERT_TRUE(tree.has_value());
    ASSERT_TRUE(tree->root_is_object());
    struct Case {
        KeyPath path;
        std::optional<Json> expected;
    };
    const Case cases[] = {
        {{"text"}, Json("plain")},
        {{"escapes"}, Json("q\" b\\ s/ \b\f\n\r\t \xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E")},
        {{"raw"}, Json("é € 𝄞")},
        {{"int"}, Json(42)},
        {{"negative"}, Json(-7)},
        {{"float"}, Json(1.5)},
        {{"flags"}, Json::array({true, false, nullptr})},
        {{"nested"}, Json::parse(R"({"inner": {"deep": "yes"}, "list": [{"a": 1}]})")},
        {{"nested", "inner", "deep"}, Json("yes")},
        {{"dup"}, Json(2)},
        {{"with \"quote\""}, Json("named with an escape")},
        {{""}, Json("empty name")},
        {{"missing"}, std::nullopt},
        {{"nested", "missing", "deep"}, std::nullopt},
        {{"text", "length"}, std::nullopt},
        {{"flags", "0"}, std::nullopt},
        {{"nested", "list", "0", "a"}, std::nullopt},
        {{"Text"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        EXPECT_EQ(tree->get(c.path), c.expected);
    }

    // Integers and floating-point numbers stay apart: the engine treats 1 and 1.0 as different values.
    EXPECT_TRUE(tree->get({"int"})->is_number_integer());
    EXPECT_TRUE(tree->get({"zero"})->is_number_integer());
    EXPECT_TRUE(tree->get({"negative"})->is_number_integer());
    EXPECT_TRUE(tree->get({"one point zero"})->is_number_float());
    EXPECT_TRUE(tree->get({"exponent"})->is_number_float());
    EXPECT_EQ(tree->get({"exponent"})->get<double>(), 100.0);
}

TEST(JsoncRead, NothingIsFoundWithoutARootObject) {
    for (const char* text : {"", "// only a comment", "[{\"a\": 1}]", "null", "\"a\""}) {
        SCOPED_TRACE(text);
        const auto tree = JsoncTree::parse(text);
        ASSERT_TRUE(tree.has_value());
        EXPECT_FALSE(tree->root_is_object());
        EXPECT_EQ(tree->get({"a"}), std::nullopt);
    }
}

Json number(const std::string& token) {
    const auto tree = JsoncTree::parse("{\"n\": " + token + "}");
    EXPECT_TRUE(tree.has_value()) << token;
    return tree ? tree->get({"n"}).value_or(Json()) : Json();
}

// Numbers beyond 64 bits or beyond the double range are valid JSON: they read as the nearest double, which
// above the range is an infinity (what JavaScript peers read) and below it a signed zero.
TEST(JsoncRead, NumbersOutsideTheirTypeReadAsTheNearestDouble) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* token;
        Json expected;
    };
    const Case cases[] = {
        {"18446744073709551615", Json(std::uint64_t{18446744073709551615u})},
        {"-9223372036854775808", Json(std::numeric_limits<std::int64_t>::min())},
        {"18446744073709551616", Json(18446744073709551616.0)},
        {"-9223372036854775809", Json(-9223372036854775809.0)},
        {"100000000000000000000000000000000000000000000000000", Json(1e50)},
        {"1e400", Json(kInf)},
        {"-1e400", Json(-kInf)},
        {"1.5e999999999999999999999999999999", Json(kInf)},
        {"0.4e00669999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
         Json(kInf)},
        {"1e-400", Json(0.0)},
        {"123.456e-789", Json(0.0)},
        {"123e-10000000", Json(0.0)},
        {"0.00000000000000000000000000000000000001e-300", Json(0.0)},
        {"4.9e-324", Json(4.9e-324)},
        {"-0", Json(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const Json value = number(c.token);
        EXPECT_EQ(value.type(), c.expected.type());
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_TRUE(std::signbit(number("-1e-400").get<double>()));
    EXPECT_TRUE(number("-1e-400").is_number_float());
}

// A surrogate escape without its partner is valid JSON syntax but names no character: it reads as U+FFFD, so
// the value stays valid UTF-8, and what follows it is read normally.
TEST(JsoncRead, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* escaped;
        std::string expected;
    };
    const Case cases[] = {
        {R"(\uD834\uDD1E)", "\xF0\x9D\x84\x9E"},
        {R"(\uD800)", fffd},
        {R"(\uDC00)", fffd},
        {R"(\uDD1E\uD834)", fffd + fffd},
        {R"(\uD800\n)", fffd + "\n"},
        {R"(\uD800\uD800\n)", fffd + fffd + "\n"},
        {R"(\uD800abc)", fffd + "abc"},
        {R"(\uD800\u0041)", fffd + "A"},
        {R"(\uD800\uD800\uDC00)", fffd + "\xF0\x90\x80\x80"},
        {R"(\u0000)", std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        const auto tree =
            JsoncTree::parse(std::string("{\"v\": \"") + c.escaped + "\", \"" + c.escaped + "\": 1}");
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->get({"v"}), Json(c.expected));
        EXPECT_EQ(tree->get({c.expected}), Json(1));
    }
}

}  // namespace
}  // namespace calvedo

namespace calvedo {
namespace {

TEST(JsoncTreeRoot, EmptyObjectIsToldApart) {
    struct Case {
        const char* text;
        bool empty;
    };
    const Case cases[] = {
        {"{}", true}, {"{ /* note */ }\n", true}, {"{\"a\": 1}", false}, {"[]", false}, {"", false}};
    for (const auto& c : cases) {
        auto tree = JsoncTree::parse(c.text);
        ASSERT_TRUE(tree.has_value()) << c.text;
        EXPECT_EQ(tree->root_is_empty_object(), c.empty) << c.text;
    }
}

}  // namespace
}  // namespace calvedo

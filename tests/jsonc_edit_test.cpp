// Editing JSON with comments: the exact text that set and remove leave, and that it reads back.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/doc/jsonc/jsonc_tree.hpp"

namespace calvedo {
namespace {

std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(CALVEDO_TEST_DIR) / "fixtures" / "jsonc" / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

JsoncTree parsed(const std::string& text) {
    auto tree = JsoncTree::parse(text);
    EXPECT_TRUE(tree.has_value()) << text;
    return std::move(tree).value();
}

// The rendered text must read again, to the value just set.
void expect_reads_back(const JsoncTree& tree, const KeyPath& path, const Json& value) {
    const auto again = JsoncTree::parse(tree.render());
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->get(path), value);
}

// Edits move the index along instead of parsing the text again; an edited tree must answer every read and
// every further edit exactly as a tree freshly parsed from its text does.
void expect_behaves_as_reparsed(const JsoncTree& edited) {
    const auto fresh = JsoncTree::parse(edited.render());
    ASSERT_TRUE(fresh.has_value());
    ASSERT_EQ(edited.root_is_object(), fresh->root_is_object());
    if (!fresh->root_is_object()) return;
    const auto wrapped = JsoncTree::parse("{\"root\":\n" + edited.render() + "\n}");
    ASSERT_TRUE(wrapped.has_value());
    std::vector<std::pair<KeyPath, Json>> pending{{KeyPath{}, *wrapped->get({"root"})}};
    while (!pending.empty()) {
        auto [path, object] = std::move(pending.back());
        pending.pop_back();
        KeyPath probe = path;
        probe.push_back("probe");
        JsoncTree a = edited;
        JsoncTree b = *fresh;
        ASSERT_TRUE(a.set(probe, Json::object({{"x", 1}})).has_value());
        ASSERT_TRUE(b.set(probe, Json::object({{"x", 1}})).has_value());
        EXPECT_EQ(a.render(), b.render());
        for (const auto& [name, value] : object.items()) {
            KeyPath member = path;
            member.push_back(name);
            EXPECT_EQ(edited.get(member), fresh->get(member));
            JsoncTree c = edited;
            JsoncTree d = *fresh;
            c.remove(member);
            d.remove(member);
            EXPECT_EQ(c.render(), d.render());
            ASSERT_TRUE(c.set(member, 7).has_value());
            ASSERT_TRUE(d.set(member, 7).has_value());
            EXPECT_EQ(c.render(), d.render());
            if (value.is_object()) pending.emplace_back(member, value);
        }
    }
}

struct SetCase {
    const char* name;
    std::string before;
    KeyPath path;
    Json value;
    std::string after;
};

TEST(JsoncEdit, SetReplacesInPlaceOrAppendsLastWithTheCommaTheTextNeeds) {
    const SetCase cases[] = {
        {"replace keeps name, place, comments and spacing",
         "{\n  // the model\n  \"model\" :   \"old\", // trailing note\n  \"b\": 2\n}",
         {"model"},
         "new",
         "{\n  // the model\n  \"model\" :   \"new\", // trailing note\n  \"b\": 2\n}"},
        {"replace an object value by a scalar",
         "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": 2\n}",
         {"a"},
         1.0,
         "{\n  \"a\": 1.0,\n  \"b\": 2\n}"},
        {"replace a scalar by an object continues the member's indentation",
         "{\n  \"env\": {\n    \"A\": \"1\"\n  }\n}",
         {"env", "A"},
         Json::parse(R"({"x": [1, {}], "y": {}})"),
         "{\n  \"env\": {\n    \"A\": {\n      \"x\": [\n        1,\n        {}\n      ],\n      \"y\": {}\n "
         "   }\n  "
         "}\n}"},
        {"replace acts on the last of duplicate names",
         "{\n  \"a\": 1,\n  \"a\": 2\n}",
         {"a"},
         3,
         "{\n  \"a\": 1,\n  \"a\": 3\n}"},
        {"walk goes through the last of duplicate names",
         "{\n  \"e\": {\"x\": 1},\n  \"e\": {\n    \"y\": 2\n  }\n}",
         {"e", "z"},
         3,
         "{\n  \"e\": {\"x\": 1},\n  \"e\": {\n    \"y\": 2,\n    \"z\": 3\n  }\n}"},
        {"append after the last member", "{\n  \"a\": 1\n}", {"b"}, true, "{\n  \"a\": 1,\n  \"b\": true\n}"},
        {"append keeps an existing trailing comma and the style",
         "{\n  \"a\": 1,\n}",
         {"b"},
         nullptr,
         "{\n  \"a\": 1,\n  \"b\": null,\n}"},
        {"comment on the last member's line stays with it",
         "{\n  \"a\": 1 // one\n}",
         {"b"},
         2,
         "{\n  \"a\": 1, // one\n  \"b\": 2\n}"},
        {"comments between the last member and the brace stay above the new member",
         "{\n  \"a\": 1\n  // \"b\": 2\n  /* more */\n}",
         {"c"},
         3,
         "{\n  \"a\": 1,\n  // \"b\": 2\n  /* more */\n  \"c\": 3\n}"},
        {"trailing comma followed by comments",
         "{\n  \"a\": 1, // one\n  // \"b\": 2,\n}",
         {"c"},
         3,
         "{\n  \"a\": 1, // one\n  // \"b\": 2,\n  \"c\": 3,\n}"},
        {"closing brace on the last member's line",
         "{\n  \"a\": 1}",
         {"b"},
         2,
         "{\n  \"a\": 1,\n  \"b\": 2}"},
        {"one-line object is laid out first",
         R"({"a": 1, "b": [1, 2]})",
         {"c"},
         3,
         "{\n  \"a\": 1,\n  \"b\": [1, 2],\n  \"c\": 3\n}"},
        {"one-line object with a trailing comma and comments",
         R"({ /* x */ "a": 1, /* y */ })",
         {"b"},
         2,
         "{\n  /* x */ \"a\": 1,\n  /* y */\n  \"b\": 2,\n}"},
        {"empty object", "{}", {"a"}, 1, "{\n  \"a\": 1\n}"},
        {"empty object with blanks", "{ }", {"a"}, 1, "{\n  \"a\": 1\n}"},
        {"empty object with a comment", "{ /* none yet */ }", {"a"}, 1, "{\n  /* none yet */\n  \"a\": 1\n}"},
        {"empty object on several lines", "{\n}\n", {"a"}, 1, "{\n  \"a\": 1\n}\n"},
        {"empty object holding only comments",
         "{\n  // \"a\": 0\n}",
         {"a"},
         1,
         "{\n  // \"a\": 0\n  \"a\": 1\n}"},
        {"missing parents in an empty file's object",
         "{}\n",
         {"env", "ANTHROPIC_MODEL"},
         "m",
         "{\n  \"env\": {\n    \"ANTHROPIC_MODEL\": \"m\"\n  }\n}\n"},
        {"missing parents below an existing one",
         "{\n  \"a\": {\n    \"x\": 1\n  }\n}",
         {"a", "b", "c"},
         1,
         "{\n  \"a\": {\n    \"x\": 1,\n    \"b\": {\n      \"c\": 1\n    }\n  }\n}"},
        {"nested one-line object is laid out at its own line's indentation",
         "{\n    \"env\": {\"A\": \"1\"}\n}",
         {"env", "B"},
         "2",
         "{\n    \"env\": {\n        \"A\": \"1\",\n        \"B\": \"2\"\n    }\n}"},
        {"nested empty object",
         "{\n  \"env\": {}\n}",
         {"env", "B"},
         "2",
         "{\n  \"env\": {\n    \"B\": \"2\"\n  }\n}"},
        {"tabs stay tabs",
         "{\n\t\"a\": {\n\t\t\"x\": 1\n\t}\n}",
         {"a", "b"},
         Json::parse(R"({"c": [1]})"),
         "{\n\t\"a\": {\n\t\t\"x\": 1,\n\t\t\"b\": {\n\t\t\t\"c\": [\n\t\t\t\t1\n\t\t\t]\n\t\t}\n\t}\n}"},
        {"four spaces",
         "{\n    \"a\": 1\n}",
         {"b", "c"},
         2,
         "{\n    \"a\": 1,\n    \"b\": {\n        \"c\": 2\n    }\n}"},
        {"an empty object takes the file's unit of four spaces",
         "{\n    \"a\": {\n        \"x\": {}\n    }\n}",
         {"a", "x", "y"},
         1,
         "{\n    \"a\": {\n        \"x\": {\n            \"y\": 1\n        }\n    }\n}"},
        {"an empty object takes the file's tabs",
         "/*\n * a block comment's stars\n */\n{\n\t\"a\": {}\n}",
         {"a", "y"},
         1,
         "/*\n * a block comment's stars\n */\n{\n\t\"a\": {\n\t\t\"y\": 1\n\t}\n}"},
        {"names and strings are escaped",
         "{}",
         {"q\"\\\n"},
         "tab\there \x01 é",
         "{\n  \"q\\\"\\\\\\n\": \"tab\\there \\u0001 é\"\n}"},
        {"floating point one", "{\n  \"n\": 1\n}", {"n"}, 1.0, "{\n  \"n\": 1.0\n}"},
        {"empty name", "{}", {""}, 1, "{\n  \"\": 1\n}"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        JsoncTree tree = parsed(c.before);
        const auto result = tree.set(c.path, c.value);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(tree.render(), c.after);
        EXPECT_EQ(tree.get(c.path), c.value);
        expect_reads_back(tree, c.path, c.value);
        expect_behaves_as_reparsed(tree);
    }
}

TEST(JsoncEdit, SetFailsWithTheKeyItCouldNotPassAndChangesNothing) {
    struct Case {
        const char* name;
        std::string text;
        KeyPath path;
        std::string key;
    };
    const std::string deep(300, 'k');
    KeyPath too_deep;
    for (int i = 0; i < 300; ++i)
        too_deep.push_back("k" + std::to_string(i));
    const Case cases[] = {
        {"a string on the way", R"({"a": "x"})", {"a", "b"}, "a"},
        {"an array on the way", R"({"a": {"l": [{}]}})", {"a", "l", "b"}, "l"},
        {"a null on the way", R"({"a": null})", {"a", "b"}, "a"},
        {"root is an array", "[1, 2]", {"a"}, "root"},
        {"root is null", "null", {"a"}, "root"},
        {"no root value", "// only a comment\n", {"a"}, "root"},
        {"empty path", "{}", {}, ""},
        {"the new text would nest deeper than the parse reads", "{}", too_deep, "k255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsoncTree tree = parsed(c.text);
        const auto result = tree.set(c.path, 1);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.key);
        EXPECT_EQ(tree.render(), c.text);
    }

    // A value deep enough to break the limit is refused as well, with the key it was meant for.
    Json value = 1;
    for (int i = 0; i < 600; ++i)
        value = Json::array({value});
    JsoncTree tree = parsed("{\n  \"a\": 1\n}");
    ASSERT_FALSE(tree.set({"a"}, value).has_value());
    ASSERT_FALSE(tree.set({"b"}, value).has_value());
    EXPECT_EQ(tree.render(), "{\n  \"a\": 1\n}");
}

struct RemoveCase {
    const char* name;
    std::string before;
    KeyPath path;
    std::string after;
};

TEST(JsoncEdit, RemoveTakesTheMemberWithItsCommaAndKeepsTheCommentsAbove) {
    const RemoveCase cases[] = {
        {"first member with its line and trailing comment",
         "{\n  // about a\n  \"a\": 1, // one\n  \"b\": 2\n}",
         {"a"},
         "{\n  // about a\n  \"b\": 2\n}"},
        {"middle member",
         "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}",
         {"b"},
         "{\n  \"a\": 1,\n  \"c\": 3\n}"},
        {"last member takes the comma before it",
         "{\n  \"a\": 1, // one\n  // about b\n  \"b\": 2 // two\n}",
         {"b"},
         "{\n  \"a\": 1 // one\n  // about b\n}"},
        {"last member with a trailing comma keeps the style",
         "{\n  \"a\": 1,\n  \"b\": 2,\n}",
         {"b"},
         "{\n  \"a\": 1,\n}"},
        {"only member leaves an empty object",
         "{\n  \"a\": {\n    \"x\": 1\n  }\n}",
         {"a", "x"},
         "{\n  \"a\": {}\n}"},
        {"only member with a trailing comma", "{\n  \"a\": 1,\n}", {"a"}, "{}"},
        {"only member next to comments", "{\n  // keep me\n  \"a\": 1\n}", {"a"}, "{\n  // keep me\n}"},
        {"multi-line value", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 2\n}", {"a"}, "{\n  \"b\": 2\n}"},
        {"one line, first", R"({"a": 1, "b": 2})", {"a"}, R"({"b": 2})"},
        {"one line, last", R"({"a": 1, "b": 2})", {"b"}, R"({"a": 1})"},
        {"one line, only", R"({ "a": 1 })", {"a"}, "{}"},
        {"one line with a comment", R"({"a": 1, /* c */ "b": 2})", {"b"}, R"({"a": 1 /* c */})"},
        {"two members on one line of a longer object",
         "{\n  \"a\": 1, \"b\": 2,\n  \"c\": 3\n}",
         {"a"},
         "{\n  \"b\": 2,\n  \"c\": 3\n}"},
        {"every duplicate", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"a\": 3\n}", {"a"}, "{\n  \"b\": 2\n}"},
        {"duplicates side by side, no comma left over",
         R"({"a": 1, "a": 2, "a": 3, "b": 0, "a": 4, "a": 5})",
         {"a"},
         R"({"b": 0})"},
        {"duplicates side by side over lines",
         "{\n  \"x\": 0,\n  \"a\": 1,\n  \"a\": 2, \"a\": 3,\n  // c\n  \"a\": 4\n}",
         {"a"},
         "{\n  \"x\": 0\n  // c\n}"},
        // The line break after a line comment ends the comment; the brace must stay on a line of its own.
        {"last member on the brace's line after a line comment",
         "{\"a\": 1, // note\n\"b\": 2}",
         {"b"},
         "{\"a\": 1 // note\n}"},
        {"the same, indented", "{\n  \"a\": 1, // note\n  \"b\": 2}", {"b"}, "{\n  \"a\": 1 // note\n}"},
        {"nested, closing braces after it",
         "{\"o\": {\"a\": 1, // n\n\"b\": 2}}",
         {"o", "b"},
         "{\"o\": {\"a\": 1 // n\n}}"},
        {"missing member", "{\n  \"a\": 1\n}", {"b"}, "{\n  \"a\": 1\n}"},
        {"missing parent", "{\n  \"a\": 1\n}", {"x", "a"}, "{\n  \"a\": 1\n}"},
        {"never into an array", R"({"a": [{"b": 1}]})", {"a", "0", "b"}, R"({"a": [{"b": 1}]})"},
        {"through a string", R"({"a": "b"})", {"a", "b"}, R"({"a": "b"})"},
        {"no root object", "[1]", {"a"}, "[1]"},
        {"empty path", R"({"a": 1})", {}, R"({"a": 1})"},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        JsoncTree tree = parsed(c.before);
        tree.remove(c.path);
        EXPECT_EQ(tree.render(), c.after);
        EXPECT_EQ(tree.get(c.path), std::nullopt);
        expect_behaves_as_reparsed(tree);
    }
}

// What connect appends, restore takes away again: in a file laid out one member per line without trailing
// commas, set then remove gives back the exact text.
TEST(JsoncEdit, AppendThenRemoveGivesBackTheText) {
    const std::string text =
        "{\n  // settings\n  \"a\": 1, // one\n  \"nested\": {\n    \"x\": [1, 2] /* two */\n  },\n"
        "  \"last\": \"z\"\n  // end\n}\n";
    for (const KeyPath& path : {KeyPath{"new"}, KeyPath{"nested", "new"}}) {
        SCOPED_TRACE(path.back());
        JsoncTree tree = parsed(text);
        ASSERT_TRUE(tree.set(path, Json::parse(R"({"k": [1, "v"]})")).has_value());
        tree.remove(path);
        EXPECT_EQ(tree.render(), text);
    }
}

struct Change {
    KeyPath path;
    std::optional<Json> value;  // none: remove
};

// Real tool files, changed the way connect changes them; every byte outside the changes stays.
TEST(JsoncEdit, RealSettingsFilesChangeOnlyWhereTheyAreChanged) {
    struct Case {
        const char* before;
        const char* after;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"claude_settings.json",
         "claude_settings.connected.json",
         {
             {{"env", "ANTHROPIC_BASE_URL"}, Json("https://api.calvedo.test")},
             {{"env", "ANTHROPIC_AUTH_TOKEN"}, Json("sk-test")},
             {{"env", "ANTHROPIC_MODEL"}, Json("calvedo-model")},
             {{"statusLine", "padding"}, Json(0)},
             {{"permissions", "additionalDirectories"}, Json::array({"../docs"})},
             {{"includeCoAuthoredBy"}, std::nullopt},
             {{"permissions", "deny"}, std::nullopt},
         }},
        {"opencode.jsonc",
         "opencode.connected.jsonc",
         {
             {{"provider", "calvedo"}, Json::parse(R"({"npm": "@ai-sdk/openai-compatible", "name": "Calvedo",
                              "options": {"baseURL": "https://api.calvedo.test/v1", "apiKey": "sk-test"},
                              "models": {"calvedo-model": {"name": "Calvedo Model"}}})")},
             {{"model"}, Json("calvedo/calvedo-model")},
             {{"autoupdate"}, std::nullopt},
             {{"mcp", "docs", "enabled"}, Json(false)},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string text = fixture(c.before);
        JsoncTree tree = parsed(text);
        EXPECT_EQ(tree.render(), text);
        for (const Change& change : c.changes) {
            if (change.value) {
                ASSERT_TRUE(tree.set(change.path, *change.value).has_value());
            } else {
                tree.remove(change.path);
            }
            expect_behaves_as_reparsed(tree);
        }
        EXPECT_EQ(tree.render(), fixture(c.after));
        const JsoncTree again = parsed(tree.render());
        for (const Change& change : c.changes)
            EXPECT_EQ(again.get(change.path), change.value);
    }
}

// Long chains of edits in files of every layout, each step checked against a fresh parse of the text: an
// index that drifted from its text would show up in a later read or edit.
TEST(JsoncEdit, ChainsOfEditsKeepTheTreeTrueToItsText) {
    const std::string texts[] = {
        fixture("claude_settings.json"),
        fixture("opencode.jsonc"),
        R"({"a": {"b": 1, "c": {}}, "d": [1, {"e": 2}], "a": {"f": null}})",
        "// lead\n{ /* one-line */ \"x\": { \"y\": 1, }, }\n// tail",
        "{\n\t\"k\": {\n\t\t\"k\": {\n\t\t}\n\t}\n}\n",
    };
    const char* const names[] = {"a", "b", "env", "k", "x", "y", "hooks", "provider", "model", "new name"};
    const Json values[] = {1,
                           1.5,
                           "text",
                           nullptr,
                           Json::object(),
                           Json::parse(R"({"n": [1, {"m": true}]})"),
                           Json::array({1, 2})};
    std::mt19937 random(20240601);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        JsoncTree tree = parsed(text);
        for (int step = 0; step < 60; ++step) {
            KeyPath path;
            const std::size_t length = 1 + pick(3);
            for (std::size_t i = 0; i < length; ++i)
                path.push_back(names[pick(std::size(names))]);
            SCOPED_TRACE(::testing::PrintToString(path));
            if (pick(3) == 0) {
                tree.remove(path);
                EXPECT_EQ(tree.get(path), std::nullopt);
            } else {
                const Json& value = values[pick(std::size(values))];
                const std::string before = tree.render();
                if (tree.set(path, value)) {
                    EXPECT_EQ(tree.get(path), value);
                } else {
                    EXPECT_EQ(tree.render(), before);
                }
            }
            expect_behaves_as_reparsed(tree);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(JsoncEdit, ACopyIsIndependent) {
    JsoncTree original = parsed("{\"a\": 1}");
    JsoncTree copy = original;
    ASSERT_TRUE(copy.set({"a"}, 2).has_value());
    EXPECT_EQ(original.get({"a"}), Json(1));
    EXPECT_EQ(copy.get({"a"}), Json(2));
    original = copy;
    EXPECT_EQ(original.render(), "{\"a\": 2}");
}

TEST(JsoncEdit, NewValuesAreWrittenAsTheJsonLibraryWritesThem) {
    const Json values[] = {
        nullptr,
        true,
        false,
        0,
        -1,
        std::uint64_t{18446744073709551615u},
        std::numeric_limits<std::int64_t>::min(),
        1.0,
        0.1,
        -0.0,
        1e300,
        5e-324,
        123456789.125,
        "",
        "a\"b\\c\n\x1f é 𝄞",
        Json::array(),
        Json::object(),
        Json::parse(R"({"b": 1, "a": [1, [], {}, {"x": null}], "c": {"d": "e"}})"),
    };
    for (const Json& value : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(json_to_tree_value(value), value.dump(2));
    }
    EXPECT_EQ(json_to_tree_value(1.0), "1.0");
    EXPECT_EQ(json_to_tree_value(0.1), "0.1");
    // A caller's string that is not UTF-8 cannot throw here; it is written with U+FFFD instead.
    EXPECT_EQ(json_to_tree_value(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace calvedo

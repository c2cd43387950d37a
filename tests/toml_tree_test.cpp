/*
 * Checks TomlTree as an editor that changes TOML text in place: parsing with exact error offsets,
 * reading by key path, and setting and removing entries while the surrounding text stays byte for
 * byte. Most edit tests are tables of before, edits and after, run by check(), which hands each
 * row to edited(); that applies the edits in order to one tree, reads each back, renders and
 * parses the result again. The last tests apply realistic edit lists to fixture files and let
 * toml++ read the output as a second opinion. Each test builds its own trees, so no state passes
 * between them.
 */
#include "core/doc/toml/toml_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "support/tomlpp_json.hpp"

namespace calvedo {
namespace {

// Parses text that the test expects to be valid. A refusal is recorded as a test failure with the
// parser's message, and the caller still gets a tree, parsed from the empty string, so the test
// can run on without dereferencing an error. That fallback needs the empty text to parse.
TomlTree parsed(std::string_view text) {
    auto tree = TomlTree::parse(text);
    EXPECT_TRUE(tree.has_value()) << (tree ? "" : tree.error().message);
    return tree ? std::move(*tree) : std::move(*TomlTree::parse(""));
}

// One refused text and the zero-based byte offset that its error must carry.
struct ErrorCase {
    const char* text;
    std::size_t offset;
};

TEST(TomlTreeParse, RefusesInvalidTextAtTheOffsetWhereTheErrorBegins) {
    // Offsets count bytes from the start of the text. In "[a]\nb.c = 1\n[a.b]\n" the first two
    // lines take 4 and 8 bytes, so the last header opens at 12 and its second key, the one in
    // conflict, is at 15. In the inline table case the first line takes 14 bytes, so 15 is the x
    // in [x.b]: the error points at the key of the closed table, not at the new part b.
    const ErrorCase cases[] = {
        {"a = 1\nb = \n", 10},             // value missing at the line break
        {"a = 1\na = 2\n", 6},             // duplicate key
        {"[t]\nx = 1\n\n[t]\n", 12},       // table defined twice: the name in the second header
        {"a = 1\rb = 2\n", 5},             // a carriage return without a line feed
        {"a = \"x\\qy\"\n", 6},            // unknown escape
        {"a = 2023-02-29\n", 4},           // no such day
        {"x = [1,,2]\n", 7},               // empty array element
        {"s = \"open\nt = 1\n", 4},        // unterminated string: where it opens
        {"# caf\xE9\n", 5},                // not UTF-8 in a comment
        {"a = 1 b = 2\n", 6},              // two key/values on one line
        {"[a]\nb.c = 1\n[a.b]\n", 15},     // a table made by dotted keys cannot get a header
        {"x = { a = 1 }\n[x.b]\n", 15},    // inline tables are closed
        {"k = 'a' 'b'\n", 8},              // text after a value
        {"v = 0x_1\n", 6},                 // underscore not between digits
        {"v = 9223372036854775808\n", 4},  // beyond the signed 64-bit range
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto tree = TomlTree::parse(c.text);
        // Stops the test here on an accepted text, because error() may only be read when there is
        // no value.
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error().offset, c.offset) << tree.error().message;
        EXPECT_FALSE(tree.error().message.empty());
    }
}

// The expected offsets put the limit at 512 levels. After "v = " the key is level 1, so 511
// brackets fit and the next one, at 4 + 511, is refused. Each "{ a = " is 6 bytes and adds two
// levels, the table and its key: 255 repeats reach 511, the next brace reaches 512, and the key 2
// bytes after it is one too many.
TEST(TomlTreeParse, RefusesPathologicalNestingInsteadOfExhaustingTheStack) {
    // The key counts a level, and so does every key inside an inline table.
    const std::pair<std::string_view, std::size_t> nested[] = {{"[", 4 + 511}, {"{ a = ", 4 + 255 * 6 + 2}};
    // The 100000 openers are never closed, so an error at the expected offset also shows that the
    // depth check acts before the parser reaches the end of the text.
    for (const auto& [open, offset] : nested) {
        std::string text = "v = ";
        for (int i = 0; i < 100000; ++i)
            text += open;
        auto tree = TomlTree::parse(text);
        ASSERT_FALSE(tree.has_value());
        EXPECT_EQ(tree.error().offset, offset) << open;
    }
    // Tables nest through the parts of headers and dotted keys too, and every reader walks them level by
    // level: such depth is refused where the header or key begins.
    const auto parts = [](int count) {
        // Builds a dotted key of count parts, 2 * count - 1 bytes long: parts(3) is "k.k.k".
        std::string key = "k";
        for (int i = 1; i < count; ++i)
            key += ".k";
        return key;
    };
    // Depth adds up across a header and the keys below it. parts(300) is 599 bytes, so with
    // brackets and line break its header takes 602; the 300-part key that starts there would reach
    // 600 levels. Inside "v = { " the same key starts 6 bytes later, at 608. In the last case the
    // header has only 511 parts, but the array elements it passes through at a and b count as
    // well, and it is refused at 14, after header lines of 6 and 8 bytes.
    const std::pair<std::string, std::size_t> deep[] = {
        {"a = 1\n[" + parts(45000) + "]\nx = 1\n", 6},
        {"a = 1\n[[" + parts(600) + "]]\n", 6},
        {parts(100000) + " = 1\n", 0},
        {"[" + parts(300) + "]\n" + parts(300) + " = 1\n", 602},
        {"[" + parts(300) + "]\nv = { " + parts(300) + " = 1 }\n", 608},
        {"[[a]]\n[[a.b]]\n[" + std::string("a.b.") + parts(509) + "]\n", 14},
    };
    for (const auto& [text, offset] : deep) {
        auto tree = TomlTree::parse(text);
        ASSERT_FALSE(tree.has_value()) << text.substr(0, 40);
        EXPECT_EQ(tree.error().offset, offset) << tree.error().message;
    }
    // The accepted side of the limit: 256 header parts and 255 key parts make 511 levels, and the
    // value must then be reachable by a path of 511 keys.
    auto within = TomlTree::parse("[" + parts(256) + "]\n" + parts(255) + " = 1\n");
    ASSERT_TRUE(within.has_value());
    KeyPath path(511, "k");
    EXPECT_EQ(within->get(path), Json(1));

    // Ordinary deep nesting, 100 closed arrays, must still parse.
    std::string fine = "v = ";
    for (int i = 0; i < 100; ++i)
        fine += "[";
    for (int i = 0; i < 100; ++i)
        fine += "]";
    EXPECT_TRUE(TomlTree::parse(fine).has_value());
}

// Rendering an unedited tree must give back its input, including odd spacing, blank lines, CRLF
// line ends and a missing final line break. Edits depend on this, since whatever they don't touch
// is expected to come out as it was written.
TEST(TomlTreeParse, AcceptsTomlOneOneAndRendersEveryByteBack) {
    // The line breaks, comment and trailing comma inside an inline table, the \e and \x escapes
    // and the times without seconds are what TOML 1.1 adds to 1.0.
    const char* texts[] = {
        "",
        "\n\n",
        "# only a comment",
        "a = 1",
        "tbl = {\n  a = 1, # first\n  b = \"\\e[1m\\x41\",\n}\n",
        "t = 07:32\nd = 1979-05-27 07:32Z\n",
        "  indented   =   'spaced'   # comment  \n\n\n[ spaced . header ]  \n",
        "a = \"\"\"\nmulti \\\n   line\"\"\"\nb = '''\n'''\n",
        "crlf = 1\r\n[t]\r\nx = 2\r\n",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        EXPECT_EQ(parsed(t).render(), t);
    }
}

TEST(TomlTreeGet, FollowsTheLogicalTablesWhateverTheLayout) {
    // The same logical table is spread over several layouts on purpose: u.v gets n through the
    // header [u.v.w] and q through a dotted key under [u]. [arr.inner] belongs to the latest
    // [[arr]] element, so it shows up in the second one only.
    const TomlTree tree = parsed(
        "title = \"doc\"\n"
        "a.b.c = 1\n"
        "[t]\n"
        "inline = { x = 1, y.z = 2 }\n"
        "[t.sub]\n"
        "k = \"v\"\n"
        "[u.v.w]\n"  // sub-table before its super-table
        "n = 1\n"
        "[u]\n"
        "m = 2\n"
        "v.q = 3\n"
        "[[arr]]\n"
        "e = 1\n"
        "[[arr]]\n"
        "e = 2\n"
        "[arr.inner]\n"
        "f = nan\n"
        "when = 2024-01-02T03:04:05+01:00\n");
    // Values without a JSON counterpart are converted: nan reads as null and a date-time as its
    // text. A null value therefore differs from nullopt, which means that the path leads to
    // nothing. The empty path also gives nullopt rather than the whole document.
    const struct {
        KeyPath path;
        std::optional<Json> value;
    } cases[] = {
        {{"title"}, "doc"},
        {{"a", "b", "c"}, 1},
        {{"a", "b"}, Json::parse(R"({"c": 1})")},
        {{"t", "inline", "y", "z"}, 2},
        {{"t", "inline"}, Json::parse(R"({"x": 1, "y": {"z": 2}})")},
        {{"t", "sub", "k"}, "v"},
        {{"u", "v", "w", "n"}, 1},
        {{"u", "v", "q"}, 3},
        {{"u"}, Json::parse(R"({"v": {"w": {"n": 1}, "q": 3}, "m": 2})")},
        {{"arr"},
         Json::parse(R"([{"e": 1}, {"e": 2, "inner": {"f": null, "when": "2024-01-02T03:04:05+01:00"}}])")},
        {{"arr", "e"}, std::nullopt},  // arrays of tables stop the walk
        {{"title", "x"}, std::nullopt},
        {{"missing"}, std::nullopt},
        {{"t", "missing", "deeper"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        EXPECT_EQ(tree.get(c.path), c.value);
    }
}

// A sequence of edits: a value sets, none removes.
struct Edit {
    KeyPath path;
    std::optional<Json> value;
};

// One row of an edit table: the edits are applied in order to before, and the rendered text must
// equal after exactly. The name only labels failures.
struct EditCase {
    const char* name;
    const char* before;
    std::vector<Edit> edits;
    const char* after;
};

// Applies the edits to a single tree, so later ones work on the layout that earlier ones left. A
// set must read back as the same value and a removed path must read as absent, whether or not it
// existed before. It uses EXPECT rather than ASSERT because ASSERT can't be used in a function
// that returns a value.
std::string edited(const char* before, const std::vector<Edit>& edits) {
    TomlTree tree = parsed(before);
    for (const Edit& e : edits) {
        if (e.value) {
            auto done = tree.set(e.path, *e.value);
            EXPECT_TRUE(done.has_value()) << "failed at " << done.error();
            EXPECT_EQ(tree.get(e.path), *e.value);
        } else {
            tree.remove(e.path);
            EXPECT_FALSE(tree.get(e.path).has_value());
        }
    }
    const std::string text = tree.render();
    // The result must still be valid TOML; an expected text with a mistake in it would otherwise
    // pass a plain string comparison.
    EXPECT_TRUE(TomlTree::parse(text).has_value()) << text;
    return text;
}

// The trace carries the row's name into failures reported inside edited(), and a failing row
// doesn't stop the rows after it.
void check(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(c.before, c.edits), c.after);
    }
}

// Only the bytes of the value change: the key's quotes, the spacing around "=" and the trailing
// comment stay. The type follows the JSON value, so 1.0 is written with its fraction and doesn't
// fall back to an integer.
TEST(TomlTreeSet, ReplacesAValueAndKeepsEverythingAroundIt) {
    check({
        {"blanks and comment stay",
         "model   =   \"o3\"   # pick one\n",
         {{{"model"}, "gpt-5"}},
         "model   =   \"gpt-5\"   # pick one\n"},
        {"quoted key stays as written",
         "\"model\" = 1\nnext = 2\n",
         {{{"model"}, 2.5}},
         "\"model\" = 2.5\nnext = 2\n"},
        {"value inside an inline table",
         "p = { a = 1, b = 2 } # c\n",
         {{{"p", "a"}, "x"}},
         "p = { a = \"x\", b = 2 } # c\n"},
        {"whole inline table",
         "p = { a = 1 }\n",
         {{{"p"}, Json::parse(R"({"b": [true]})")}},
         "p = { b = [true] }\n"},
        {"multi-line string", "s = '''\nold\n'''\nt = 1\n", {{{"s"}, "new"}}, "s = \"new\"\nt = 1\n"},
        {"dotted key", "[t]\na.b = 1\n", {{{"t", "a", "b"}, 2}}, "[t]\na.b = 2\n"},
        {"integer becomes float", "n = 1\n", {{{"n"}, 1.0}}, "n = 1.0\n"},
    });
}

// A new key joins the section that already holds its table, spelled relative to that section's
// header. For the path t.b.f.g under [t] the line is "b.f.g = 3", and it goes after "d = 0", at
// the end of the section, not next to "b.c".
TEST(TomlTreeSet, NewKeysGoLastInTheirTable) {
    // In inline tables the new entry follows the last value and takes over a trailing comma: "{ a
    // = 1, }" becomes "{ a = 1, b = 2 }". In the multi-line case it goes ahead of "# one", since
    // anything written behind the comment sign would be part of the comment.
    check({
        {"after the section's last key/value, before the next section's comments",
         "[a]\nx = 1\n\n# about b\n[b]\ny = 2\n",
         {{{"a", "z"}, 3}},
         "[a]\nx = 1\nz = 3\n\n# about b\n[b]\ny = 2\n"},
        {"after a header without key/values", "[a]\n[b]\n", {{{"a", "x"}, 1}}, "[a]\nx = 1\n[b]\n"},
        {"the indentation of the section's lines",
         "[a]\n  x = 1\n",
         {{{"a", "y"}, 2}},
         "[a]\n  x = 1\n  y = 2\n"},
        {"a text without a final line break", "a = 1", {{{"b"}, 2}}, "a = 1\nb = 2\n"},
        {"a key that needs quotes",
         "[models]\n",
         {{{"models", "calvedo/kimi-k3"}, 1}},
         "[models]\n\"calvedo/kimi-k3\" = 1\n"},
        {"in a table made by dotted keys",
         "[t]\nb.c = 1\nd = 0\n",
         {{{"t", "b", "e"}, 2}, {{"t", "b", "f", "g"}, 3}},
         "[t]\nb.c = 1\nd = 0\nb.e = 2\nb.f.g = 3\n"},
        {"in the root's dotted table", "a.b = 1\n\n[x]\n", {{{"a", "c"}, 2}}, "a.b = 1\na.c = 2\n\n[x]\n"},
        {"in an inline table", "x = { a = 1 }\n", {{{"x", "b"}, 2}}, "x = { a = 1, b = 2 }\n"},
        {"in an empty inline table",
         "x = {}\ny = { }\n",
         {{{"x", "a"}, 1}, {{"y", "a"}, 1}},
         "x = { a = 1 }\ny = { a = 1 }\n"},
        {"after a trailing comma", "x = { a = 1, }\n", {{{"x", "b"}, 2}}, "x = { a = 1, b = 2 }\n"},
        {"in a multi-line inline table",
         "x = {\n  a = 1, # one\n}\n",
         {{{"x", "b"}, 2}},
         "x = {\n  a = 1, b = 2 # one\n}\n"},
        {"in an inline table's dotted table",
         "x = { y.z = 1 }\n",
         {{{"x", "y", "w"}, 2}},
         "x = { y.z = 1, y.w = 2 }\n"},
        {"missing parents inside an inline table are inline tables",
         "x = { a = 1 }\n",
         {{{"x", "n", "m"}, "q"}},
         "x = { a = 1, n = { m = \"q\" } }\n"},
    });
}

// A key written below a header would belong to that header's table, so root keys have to stay
// above the first one. Comments directly above the header stay attached to it, while a comment set
// apart by a blank line counts as the file's own and remains on top.
TEST(TomlTreeSet, NewRootKeysGoBeforeTheFirstHeader) {
    check({
        {"after the last root key/value",
         "a = 1\n# about t\n[t]\nx = 1\n",
         {{{"k"}, 2}},
         "a = 1\nk = 2\n# about t\n[t]\nx = 1\n"},
        {"no root key/values", "[t]\nx = 1\n", {{{"k"}, 2}}, "k = 2\n\n[t]\nx = 1\n"},
        {"above the comments that introduce the first header",
         "# about t\n[t]\n",
         {{{"k"}, 2}},
         "k = 2\n\n# about t\n[t]\n"},
        {"below a file comment set apart by a blank line",
         "# config\n\n[t]\n",
         {{{"k"}, 2}, {{"l"}, 3}},
         "# config\n\nk = 2\nl = 3\n\n[t]\n"},
        {"only comments", "# nothing here\n", {{{"k"}, 2}}, "# nothing here\nk = 2\n"},
    });
}

// Only the table that receives the key gets a header: setting model_providers.calvedo.name writes
// no [model_providers]. The next edit then finds that section and adds its line there. A new
// section goes after the last section of its nearest existing ancestor, with one blank line on
// either side, and a blank line already present is used instead of doubled.
TEST(TomlTreeSet, MissingTablesGetASectionOnlyWhereTheyHoldKeys) {
    check({
        {"empty file",
         "",
         {{{"model_providers", "calvedo", "name"}, "Calvedo"},
          {{"model_providers", "calvedo", "base_url"}, "https://calvedo-api.io/v1"}},
         "[model_providers.calvedo]\nname = \"Calvedo\"\nbase_url = \"https://calvedo-api.io/v1\"\n"},
        {"at the end when the nearest table is the root",
         "a = 1\n",
         {{{"t", "x"}, 1}},
         "a = 1\n\n[t]\nx = 1\n"},
        {"at the end, after a blank line", "a = 1\n\n", {{{"t", "x"}, 1}}, "a = 1\n\n[t]\nx = 1\n"},
        {"after the sections of the nearest existing table",
         "[mp.openai]\nname = \"O\"\n\n# servers\n[mcp.x]\ncommand = \"c\"\n",
         {{{"mp", "calvedo", "name"}, "C"}},
         "[mp.openai]\nname = \"O\"\n\n[mp.calvedo]\nname = \"C\"\n\n# servers\n[mcp.x]\ncommand = \"c\"\n"},
        {"a blank line on both sides",
         "[a]\nx = 1\n[b]\n",
         {{{"a", "n", "k"}, 1}},
         "[a]\nx = 1\n\n[a.n]\nk = 1\n\n[b]\n"},
        {"a table implied by sub-table headers gets its own section after them",
         "[a.b]\nx = 1\n\n[c]\n",
         {{{"a", "y"}, 2}},
         "[a.b]\nx = 1\n\n[a]\ny = 2\n\n[c]\n"},
        {"header keys keep the way they were written",
         "[\"my server\".env]\nA = 1\n",
         {{{"my server", "env", "B"}, 2}, {{"my server", "opt", "C"}, 3}},
         "[\"my server\".env]\nA = 1\nB = 2\n\n[\"my server\".opt]\nC = 3\n"},
    });
}

// Whatever made up the table goes, its sub-tables' sections included, as leaving them would define
// the key twice. In the first row a exists only through [a.b]; once that is gone, a is missing
// too, so it gets a new section at the end of the file. For dotted tables the first line is
// rewritten and loses its trailing comment, and the others are dropped.
TEST(TomlTreeSet, ATableGivesWayToAValue) {
    check({
        {"section", "[a.b]\nx = 1\n\n[c]\ny = 2\n", {{{"a", "b"}, 5}}, "[c]\ny = 2\n\n[a]\nb = 5\n"},
        {"dotted table: the value takes its first line",
         "t.a = 1\nt.b = 2\nu = 3\n",
         {{{"t"}, "flat"}},
         "t = \"flat\"\nu = 3\n"},
        {"dotted table in a section, its lines apart, the key as written",
         "[s]\n  x . a.b = 1 # one\nz = 2\n  x.a.c = 3\n",
         {{{"s", "x", "a"}, "v"}},
         "[s]\n  x . a = \"v\"\nz = 2\n"},
        {"dotted table with a section of its own below",
         "[s]\na.b = 1\nz = 2\n\n[s.a.c]\nk = 1\n\n[t]\n",
         {{{"s", "a"}, 7}},
         "[s]\na = 7\nz = 2\n\n[t]\n"},
    });
}

TEST(TomlTreeSet, AWalkThroughAnythingButATableFailsWithThatKeyAndChangesNothing) {
    const char* text = "a = 1\nl = [1]\nx = { a = 1 }\n[[arr]]\ne = 1\n";
    // The error names the key at which the walk stopped, not the last key of the path: x.a.b fails
    // with "a", because x is a table and a is an integer. An array of tables blocks the walk even
    // for a key it doesn't hold. The empty path has no key to name and gives an empty string.
    const struct {
        KeyPath path;
        const char* key;
    } cases[] = {
        {{"a", "b"}, "a"},
        {{"l", "b"}, "l"},
        {{"x", "a", "b"}, "a"},
        {{"arr", "e"}, "arr"},
        {{"arr", "new", "k"}, "arr"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.path));
        TomlTree tree = parsed(text);
        auto done = tree.set(c.path, 1);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), c.key);
        // A refused set must leave no trace, such as a parent created before the failure.
        EXPECT_EQ(tree.render(), text);
    }
}

// Removing a section takes the blank lines before it and keeps those after it, so its neighbours
// stay one gap apart. At the start of the file there is nothing before it, and the gap below goes
// instead. An inline entry takes one comma along, and the table shrinks to "{}" when the last
// entry goes. Emptied parents keep their header, so removing a.b.x still leaves [a.b].
TEST(TomlTreeRemove, TakesTheEntryAndNothingElse) {
    check({
        {"its whole line with the trailing comment; comments above stay",
         "# about a\na = 1 # note\nb = 2\n",
         {{{"a"}, std::nullopt}},
         "# about a\nb = 2\n"},
        {"a multi-line value",
         "a = \"\"\"\nx\n\"\"\"\nb = [\n  1,\n]\nc = 3\n",
         {{{"a"}, std::nullopt}, {{"b"}, std::nullopt}},
         "c = 3\n"},
        {"one dotted key", "[t]\nb.c = 1\nb.d = 2\n", {{{"t", "b", "c"}, std::nullopt}}, "[t]\nb.d = 2\n"},
        {"a table of dotted keys",
         "[t]\nb.c = 1\ne = 3\nb.d = 2\n",
         {{{"t", "b"}, std::nullopt}},
         "[t]\ne = 3\n"},
        {"first inline entry with its comma",
         "x = { a = 1, b = 2, c = 3 }\n",
         {{{"x", "a"}, std::nullopt}},
         "x = { b = 2, c = 3 }\n"},
        {"middle inline entry",
         "x = { a = 1, b = 2, c = 3 }\n",
         {{{"x", "b"}, std::nullopt}},
         "x = { a = 1, c = 3 }\n"},
        {"last inline entry",
         "x = { a = 1, b = 2, c = 3 }\n",
         {{{"x", "c"}, std::nullopt}},
         "x = { a = 1, b = 2 }\n"},
        {"every inline entry",
         "x = { a = 1, b = 2 }\n",
         {{{"x", "a"}, std::nullopt}, {{"x", "b"}, std::nullopt}},
         "x = {}\n"},
        {"an inline dotted table",
         "x = { y.a = 1, b = 2, y.c = 3 }\n",
         {{{"x", "y"}, std::nullopt}},
         "x = { b = 2 }\n"},
        {"a section with its sub-tables and the blank lines before it",
         "a = 1\n\n[t]\nk = 1\n\n[t.sub]\nj = 2\n\n# about u\n[u]\nm = 3\n",
         {{{"t"}, std::nullopt}},
         "a = 1\n\n# about u\n[u]\nm = 3\n"},
        {"a section at the start", "[t]\nk = 1\n\n[u]\n", {{{"t"}, std::nullopt}}, "[u]\n"},
        {"a table only implied by its sub-tables",
         "[a.b]\nx = 1\n[a.c]\ny = 2\n[d]\n",
         {{{"a"}, std::nullopt}},
         "[d]\n"},
        {"an array of tables", "[[p]]\nn = 1\n\n[[p]]\nn = 2\n\n[q]\n", {{{"p"}, std::nullopt}}, "[q]\n"},
        {"emptied parents stay", "[a.b]\nx = 1\n", {{{"a", "b", "x"}, std::nullopt}}, "[a.b]\n"},
    });
}

// A root without key/values gets its first one above the first header, set apart by a blank line; taking
// the last one away again takes that line too, so connect and restore, however often, leave the text as it
// was.
TEST(TomlTreeRemove, RootKeysSetAndRemovedAgainLeaveTheTextAsItWas) {
    // The samples differ in what stands above the first header: nothing, an attached comment, a
    // separate comment, a blank line of its own, or root keys. Where a = 1 is present the root
    // never becomes empty, so its blank line must not be taken for an added one.
    const char* texts[] = {
        "[t]\nx = 1\n", "# about t\n[t]\nx = 1\n", "# config\n\n[t]\n",
        "\n[t]\n",      "a = 1\n\n[t]\n",          "[[p]]\nn = 1\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TomlTree tree = parsed(text);
        // Repeating the cycle on one tree catches a blank line that is gained or lost per round,
        // and also state left in the tree that a fresh parse would hide.
        for (int cycle = 0; cycle < 3; ++cycle) {
            ASSERT_TRUE(tree.set({"model"}, Json("m")).has_value());
            ASSERT_TRUE(tree.set({"model_provider"}, Json("p")).has_value());
            // Removed in reverse order, so the root may only be empty after the second removal,
            // and that is when the added blank line has to go.
            tree.remove({"model_provider"});
            tree.remove({"model"});
            EXPECT_EQ(tree.render(), text) << "cycle " << cycle;
        }
    }
    // A blank line the user keeps between their own root keys and the first header stays.
    TomlTree own = parsed("a = 1\nb = 2\n\n[t]\n");
    own.remove({"b"});
    EXPECT_EQ(own.render(), "a = 1\n\n[t]\n");
}

// Unlike set, remove reports nothing when a path is missing or runs through a value, so the
// unchanged text is what the test can check.
TEST(TomlTreeRemove, AMissingPathChangesNothing) {
    const char* text = "a = 1\nx = { k = 1 }\n[[arr]]\ne = 1\n";
    for (const KeyPath& path :
         std::vector<KeyPath>{{"b"}, {"a", "b"}, {"x", "z"}, {"arr", "e"}, {"q", "r"}, {}}) {
        TomlTree tree = parsed(text);
        tree.remove(path);
        EXPECT_EQ(tree.render(), text) << ::testing::PrintToString(path);
    }
}

// Each tree is edited after it was copied from another, and the sources are rendered last, so
// shared nodes or text would show up as a change in original or copy. The assignment also replaces
// a tree that was already parsed.
TEST(TomlTree, CopiesAreIndependent) {
    TomlTree original = parsed("a = 1\n");
    TomlTree copy = original;
    ASSERT_TRUE(copy.set({"b"}, 2).has_value());
    TomlTree assigned = parsed("");
    assigned = copy;
    assigned.remove({"a"});
    EXPECT_EQ(original.render(), "a = 1\n");
    EXPECT_EQ(copy.render(), "a = 1\nb = 2\n");
    EXPECT_EQ(assigned.render(), "b = 2\n");
    TomlTree moved = std::move(assigned);
    EXPECT_EQ(moved.get({"b"}), Json(2));
}

// Reads a whole fixture in binary mode, so line ends are not translated and byte comparisons hold
// on Windows too. A file that can't be opened gives an empty string.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(CALVEDO_TEST_DIR) / "fixtures" / "toml" / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A TOML 1.0 reader sees the same document as the editor.
void expect_tomlpp_agrees(const TomlTree& tree) {
    try {
        const ::toml::table table = ::toml::parse(tree.render());
        const auto theirs = testing::tomlpp_json(table);
        ASSERT_TRUE(theirs.has_value());
        // Compared as text of key-sorted objects: member order is not a value.
        EXPECT_EQ(nlohmann::json(*theirs).dump(), nlohmann::json(tree.to_json()).dump());
    } catch (const ::toml::parse_error& e) {
        ADD_FAILURE() << "toml++ refuses the text: " << e.description() << "\n" << tree.render();
    }
}

TEST(TomlTreeRealFiles, CodexConnectAndRestore) {
    const std::string original = fixture("codex-config.toml");
    TomlTree tree = parsed(original);
    // The order matters for the expected file: the first key under model_providers.calvedo creates
    // the section and the following ones are added below it in this order. The removals at the end
    // hold even if those keys were never there.
    const std::vector<Edit> connect = {
        {{"model_provider"}, "calvedo"},
        {{"model"}, "gpt-5.5"},
        {{"review_model"}, std::nullopt},
        {{"model_providers", "calvedo", "name"}, "Calvedo"},
        {{"model_providers", "calvedo", "base_url"}, "https://calvedo-api.io/v1"},
        {{"model_providers", "calvedo", "wire_api"}, "responses"},
        {{"model_providers", "calvedo", "experimental_bearer_token"}, "cv-test-key"},
        {{"model_providers", "calvedo", "requires_openai_auth"}, false},
        {{"model_providers", "calvedo", "supports_websockets"}, false},
        {{"model_providers", "calvedo", "env_key"}, std::nullopt},
        {{"model_providers", "calvedo", "auth"}, std::nullopt},
    };
    const std::string connected = edited(original.c_str(), connect);
    EXPECT_EQ(connected, fixture("codex-config-connected.toml"));
    expect_tomlpp_agrees(parsed(connected));

    // Undoing every change gives back the user's file byte for byte.
    const std::vector<Edit> restore = {
        {{"model"}, "gpt-5-codex"},
        {{"review_model"}, "gpt-5-codex"},
        {{"model_provider"}, std::nullopt},
        {{"model_providers", "calvedo"}, std::nullopt},
    };
    EXPECT_EQ(edited(connected.c_str(), restore), original);
}

// The two env tables have the same kind of path but different layouts: one is a section of its
// own, the other an inline table. The same set call has to add a line in the first and an entry in
// the second.
TEST(TomlTreeRealFiles, CodexEditsInsideServersAndProfiles) {
    const std::string original = fixture("codex-config.toml");
    const std::string text =
        edited(original.c_str(), {
                                     {{"mcp_servers", "context7", "env", "LEVEL"}, "debug"},
                                     {{"mcp_servers", "github", "env", "GITHUB_TOKEN"}, "new"},
                                     {{"mcp_servers", "github", "env", "ORG"}, "acme"},
                                     {{"profiles", "azure", "model"}, "gpt-5.5"},
                                     {{"mcp_servers", "context7", "args"}, std::nullopt},
                                 });
    // The searched text runs on to the next header, so it also proves that LEVEL was added before
    // the blank line and that the comment on the line above survived.
    EXPECT_NE(
        text.find(
            "CONTEXT7_TOKEN = \"ctx-123\"   # rotate monthly\nLEVEL = \"debug\"\n\n[mcp_servers.github]"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("env = { GITHUB_TOKEN = \"new\", ORG = \"acme\" }\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[profiles.azure]\nmodel = \"gpt-5.5\"\nmodel_provider = \"azure\"\n"),
              std::string::npos)
        << text;
    // With args gone, the section must close up without a leftover line while the blank line
    // before its sub-table stays.
    EXPECT_NE(text.find("[mcp_servers.context7]\ncommand = \"npx\"\n\n[mcp_servers.context7.env]"),
              std::string::npos)
        << text;
    expect_tomlpp_agrees(parsed(text));
}

TEST(TomlTreeRealFiles, KimiCodeProvidersAndModels) {
    const std::string original = fixture("kimi-config.toml");
    // Here whole tables are set as one JSON object each, and edited() reads each back as an equal
    // object. "calvedo/kimi-k3" is a single key of the path; the slash doesn't split it but means
    // that the key has to be quoted in the file.
    const std::vector<Edit> connect = {
        {{"providers", "calvedo"},
         Json::parse(
             R"({"type": "openai", "base_url": "https://calvedo-api.io/v1", "api_key": "cv-test-key"})")},
        {{"models", "calvedo/kimi-k3"},
         Json::parse(R"({"provider": "calvedo", "model": "kimi-k3", "max_context_size": 131072})")},
        {{"providers", "calvedo-anthropic"},
         Json::parse(
             R"({"type": "anthropic", "base_url": "https://calvedo-api.io", "api_key": "cv-test-key"})")},
        {{"models", "calvedo/claude-sonnet-5-5"},
         Json::parse(
             R"({"provider": "calvedo-anthropic", "model": "claude-sonnet-5-5", "max_context_size": 131072})")},
        {{"default_model"}, "calvedo/kimi-k3"},
    };
    const std::string connected = edited(original.c_str(), connect);
    EXPECT_EQ(connected, fixture("kimi-config-connected.toml"));
    TomlTree tree = parsed(connected);
    expect_tomlpp_agrees(tree);
    EXPECT_EQ(tree.get({"models", "calvedo/kimi-k3", "provider"}), Json("calvedo"));
    // No edit touches this model, so its value shows that the user's own entries are still
    // readable next to the added ones.
    EXPECT_EQ(tree.get({"models", "kimi-for-coding", "max_context_size"}), Json(262144));
}

}  // namespace
}  // namespace calvedo

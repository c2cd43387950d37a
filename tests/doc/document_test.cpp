#include "core/doc/document.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {

void PrintTo(const DocError& error, std::ostream* out) {
    if (error.kind == DocError::Kind::parse) {
        *out << "Parse(line " << error.line << ")";
    } else {
        *out << "NotContainer(" << error.key << ")";
    }
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(CALVEDO_TEST_DIR) + "/fixtures/doc/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Document parsed(FileFormat format, std::string_view text) {
    auto document = parse_document(format, text);
    if (!document) {
        ADD_FAILURE() << "does not parse: " << text;
        return std::move(*parse_document(format, std::nullopt));
    }
    return std::move(*document);
}

std::string replaced_once(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Every LF of a CR LF text has its CR.
bool crlf_throughout(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// ---- steps shared by every format ----

TEST(Document, InvalidUtf8IsAParseErrorOnItsLine) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t line;
    };
    const Case cases[] = {
        {"third line", "a\nb\nc\xFF\n", 3},
        {"third line after CR LF", "a\r\nb\r\n\xC3\x28", 3},
        {"lone CR is no line", "a\rb\r\xED\xA0\x80", 1},
        {"right after the mark", std::string(kBom) + "\xFE", 1},
        {"truncated at the end", "x\n\n\n\xE2\x82", 4},
    };
    for (const auto& c : cases) {
        for (FileFormat format : {FileFormat::json, FileFormat::toml, FileFormat::env}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(file_format_word(format)));
            auto result = parse_document(format, c.bytes);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), DocError::parse(c.line));
        }
    }
}

TEST(Document, FlagsAndLineBreaksRoundTrip) {
    struct Case {
        const char* name;
        std::string source;
        bool bom, crlf, was_empty;
        std::string rendered;
    };
    const Case cases[] = {
        {"plain", "A=1\n", false, false, false, "A=1\n"},
        {"mark kept", std::string(kBom) + "A=1\n", true, false, false, std::string(kBom) + "A=1\n"},
        {"CR LF kept", "A=1\r\nB=2\r\n", false, true, false, "A=1\r\nB=2\r\n"},
        {"mixed becomes CR LF throughout", "A=1\nB=2\r\nC=3\n", false, true, false, "A=1\r\nB=2\r\nC=3\r\n"},
        {"lone CR stays", "A=1\rB=2\n", false, false, false, "A=1\rB=2\n"},
        {"lone CR before CR LF", "A=1\r\r\nB=2\r\n", false, true, false, "A=1\r\r\nB=2\r\n"},
        {"empty", "", false, false, true, "\n"},
        {"only the mark", std::string(kBom), true, false, true, std::string(kBom) + "\n"},
        {"Unicode blanks", "\u3000\u00A0\t\n", false, false, true, "\u3000\u00A0\t\n"},
        {"blank CR LF", " \r\n", false, true, true, " \r\n"},
        {"zero width space is not blank", "\u200B", false, false, false, "\u200B\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Document doc = parsed(FileFormat::env, c.source);
        EXPECT_EQ(doc.bom, c.bom);
        EXPECT_EQ(doc.crlf, c.crlf);
        EXPECT_EQ(doc.was_empty, c.was_empty);
        EXPECT_EQ(render_document(doc), c.rendered);
    }
    auto missing = parse_document(FileFormat::env, std::nullopt);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->was_empty);
    EXPECT_EQ(render_document(*missing), "\n");
}

TEST(Document, EmptyPathsReadNothingAndCannotBeSet) {
    for (FileFormat format : {FileFormat::json, FileFormat::toml, FileFormat::env}) {
        SCOPED_TRACE(std::string(file_format_word(format)));
        Document doc = parsed(format, "");
        const std::string before = render_document(doc);
        EXPECT_EQ(get_value(doc, {}), std::nullopt);
        auto result = set_value(doc, {}, Json("x"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "");
        remove_value(doc, {});
        EXPECT_EQ(render_document(doc), before);
    }
}

TEST(Document, FileErrorFromDoc) {
    EXPECT_EQ(file_error_from_doc("/h/.codex/config.toml", DocError::parse(7)),
              FileError::parse("/h/.codex/config.toml", 7));
    EXPECT_EQ(file_error_from_doc("/h/s.json", DocError::not_container("root")),
              FileError::parse("/h/s.json", 0));
}

TEST(Document, OpenDocumentTurnsEveryFailureIntoNone) {
    testing::TempDir dir;
    testing::write_text(dir / "good.json", "{\"a\": 1}");
    testing::write_text(dir / "bad.json", "{\"a\": }");
    testing::write_text(dir / "array.json", "[]");

    auto good = open_document(dir / "good.json", FileFormat::json);
    ASSERT_TRUE(good);
    EXPECT_EQ(get_value(*good, {"a"}), Json(1));
    EXPECT_FALSE(open_document(dir / "missing.json", FileFormat::json));
    EXPECT_FALSE(open_document(dir / "bad.json", FileFormat::json));
    EXPECT_FALSE(open_document(dir / "array.json", FileFormat::json));
    EXPECT_FALSE(open_document(dir.path(), FileFormat::json));

    testing::FaultyFileOps ops;
    ops.fail(testing::FileCall::read_file, 1, io_error_from_errno(EACCES));
    EXPECT_FALSE(open_document(dir / "good.json", FileFormat::json, ops));
}

// ---- json ----

TEST(JsonDocument, EmptyBlankAndMissingFilesReadAsAnEmptyObject) {
    struct Case {
        const char* name;
        std::optional<std::string> source;
        std::string rendered;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "{}\n"},
        {"empty", std::string(), "{}\n"},
        {"blanks", std::string(" \t\n\n"), "{}\n"},
        {"blanks with CR LF", std::string(" \r\n"), "{}\r\n"},
        {"only the mark", std::string(kBom), std::string(kBom) + "{}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = parse_document(FileFormat::json, c.source);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->was_empty);
        EXPECT_EQ(render_document(*doc), c.rendered);
    }
}

TEST(JsonDocument, SyntaxErrorsCarryTheLineOfTheOffendingToken) {
    const char* second_line_errors[] = {
        "{\n a: 1}",      "{\n'a': 1}",     "{\"a\": 1\n\"b\": 2}", "{\"a\":\n 0x10}", "{\"a\":\n +1}",
        "{\"a\":\n .5}",  "{\"a\":\n 5.}",  "{\"a\":\n Infinity}",  "{\"a\":\n NaN}",  "{\"a\": 1}\n{}",
        "{\"a\": 1}\n x", "{\"a\":\n 'x'}", "{\r\n\"a\" 1}",        "// c\r\n{,}",
    };
    for (const char* text : second_line_errors) {
        auto result = parse_document(FileFormat::json, text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), DocError::parse(2)) << text;
    }
    // A lone CR is no line break; an error at the end counts every line.
    auto lone_cr = parse_document(FileFormat::json, "{\r\r\"a\" 1}");
    ASSERT_FALSE(lone_cr);
    EXPECT_EQ(lone_cr.error(), DocError::parse(1));
    auto at_end = parse_document(FileFormat::json, "{\"a\": 1,\n\n");
    ASSERT_FALSE(at_end);
    EXPECT_EQ(at_end.error(), DocError::parse(3));
}

TEST(JsonDocument, AcceptedSyntax) {
    const char* texts[] = {
        "{\"a\": 1,}",
        "// lead\n{\"a\": [1, 2,], /* mid */ \"b\": {\"c\": null,},} // tail\n",
        "{\"a\": -0.5e+3, \"b\": \"\\u00e9\\n\", \"c\": true, \"d\": false}",
    };
    for (const char* text : texts) {
        Document doc = parsed(FileFormat::json, text);
        EXPECT_EQ(render_document(doc), text);
    }
}

TEST(JsonDocument, RootMustBeAnObject) {
    for (const char* text : {"[1, 2]", "null", "// only a comment\n", "/* c */", "\"text\"", "3"}) {
        auto result = parse_document(FileFormat::json, text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), DocError::not_container("root")) << text;
    }
}

TEST(JsonDocument, GetValue) {
    const Document doc = parsed(FileFormat::json, R"({
  // settings
  "a": [1, {"b": 2}],
  "o": {"s": "x\u00e9\"", "n": 1, "f": 1.0, "z": null, "inner": {"k": true}},
})");
    EXPECT_EQ(get_value(doc, {"o", "s"}), Json("x\u00e9\""));
    EXPECT_TRUE(get_value(doc, {"o", "n"})->is_number_integer());
    EXPECT_TRUE(get_value(doc, {"o", "f"})->is_number_float());
    EXPECT_EQ(get_value(doc, {"o", "z"}), Json(nullptr));
    EXPECT_EQ(get_value(doc, {"o", "inner"}), Json::parse(R"({"k": true})"));
    EXPECT_EQ(get_value(doc, {"a", "0"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"a", "1", "b"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"o", "s", "x"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"missing"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"O"}), std::nullopt);
}

TEST(JsonDocument, SettingAValueThatIsAlreadyThereChangesNothing) {
    const std::string source = "{ \"o\" :{\"x\":1,   \"y\" : 2 }, // c\n  \"s\":\"v\" }";
    Document doc = parsed(FileFormat::json, source);
    ASSERT_TRUE(set_value(doc, {"o"}, Json::parse(R"({"y": 2, "x": 1})")));
    ASSERT_TRUE(set_value(doc, {"s"}, Json("v")));
    EXPECT_EQ(render_document(doc), source);
}

TEST(JsonDocument, ReplacingChangesOnlyTheValuesText) {
    struct Case {
        const char* name;
        std::string source;
        KeyPath path;
        Json value;
        std::string rendered;
    };
    const Case cases[] = {
        {"string", "{\"a\": \"x\",  \"b\": 2} // c\n", {"a"}, Json("y"), "{\"a\": \"y\",  \"b\": 2} // c\n"},
        {"integer becomes float", "{\"n\": 1}", {"n"}, Json(1.0), "{\"n\": 1.0}"},
        {"nested, comments kept",
         "{\n  \"o\": { /* k */ \"m\": true }\n}",
         {"o", "m"},
         Json(false),
         "{\n  \"o\": { /* k */ \"m\": false }\n}"},
        {"escaped string", "{\"a\": 0}", {"a"}, Json("q\"\\\n\u00e9/"), "{\"a\": \"q\\\"\\\\\\n\u00e9/\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = parsed(FileFormat::json, c.source);
        ASSERT_TRUE(set_value(doc, c.path, c.value));
        EXPECT_EQ(render_document(doc), c.rendered);
        Document again = parsed(FileFormat::json, render_document(doc));
        ASSERT_TRUE(get_value(again, c.path));
        EXPECT_TRUE(values_equal(*get_value(again, c.path), c.value));
    }
}

TEST(JsonDocument, NewMembersGoLastAndEmptyParentsAreLaidOutOnLines) {
    Document doc = parsed(FileFormat::json, "{}");
    ASSERT_TRUE(set_value(doc, {"env", "ANTHROPIC_MODEL"}, Json("m")));
    const std::string text = render_document(doc);
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_FALSE(line.find("\"env\"") != std::string::npos &&
                     line.find("ANTHROPIC_MODEL") != std::string::npos)
            << text;
    }
    EXPECT_GE(count, 5) << text;
    Document again = parsed(FileFormat::json, text);
    EXPECT_EQ(get_value(again, {"env"}), Json::parse(R"({"ANTHROPIC_MODEL": "m"})"));

    const std::string source = "{\n  \"o\": {\"x\": 1},\n  \"p\": 2 // last\n}\n";
    Document grow = parsed(FileFormat::json, source);
    ASSERT_TRUE(set_value(grow, {"o", "y"}, Json::parse(R"({"deep": [1, 2.5]})")));
    ASSERT_TRUE(set_value(grow, {"q"}, Json(true)));
    const std::string grown = render_document(grow);
    EXPECT_TRUE(grown.starts_with("{\n  \"o\": {")) << grown;
    EXPECT_NE(grown.find("// last"), std::string::npos) << grown;
    Document reread = parsed(FileFormat::json, grown);
    const auto o = get_value(reread, {"o"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->dump(), R"({"x":1,"y":{"deep":[1,2.5]}})");
    EXPECT_EQ(get_value(reread, {"q"}), Json(true));
    EXPECT_EQ(get_value(reread, {"p"}), Json(2));
}

TEST(JsonDocument, SetFailsWhereAParentIsNoObjectAndChangesNothing) {
    const std::string source = "{\"a\": \"x\", \"l\": [1], \"o\": {\"n\": null}}";
    const std::pair<KeyPath, std::string> cases[] = {
        {{"a", "b"}, "a"},
        {{"l", "b", "c"}, "l"},
        {{"o", "n", "k"}, "n"},
        {{"new", "a", "b"}, ""},  // creation is fine: no failure expected here
    };
    for (const auto& [path, key] : cases) {
        Document doc = parsed(FileFormat::json, source);
        auto result = set_value(doc, path, Json(1));
        if (key.empty()) {
            EXPECT_TRUE(result);
            continue;
        }
        ASSERT_FALSE(result) << Json(path).dump();
        EXPECT_EQ(result.error(), key);
        EXPECT_EQ(render_document(doc), source);
    }
}

TEST(JsonDocument, RemoveValue) {
    const std::string source = "{\n  \"a\": 1,\n  \"o\": {\"b\": 2, \"c\": 3},\n  \"s\": \"x\"\n}\n";
    for (const KeyPath& nothing :
         {KeyPath{"zz"}, KeyPath{"o", "zz"}, KeyPath{"s", "b"}, KeyPath{"zz", "b"}}) {
        Document doc = parsed(FileFormat::json, source);
        remove_value(doc, nothing);
        EXPECT_EQ(render_document(doc), source) << Json(nothing).dump();
    }
    Document doc = parsed(FileFormat::json, source);
    remove_value(doc, {"o", "b"});
    remove_value(doc, {"o", "c"});
    remove_value(doc, {"s"});
    Document again = parsed(FileFormat::json, render_document(doc));
    EXPECT_EQ(get_value(again, {"o"}), Json::object());  // emptied parents stay
    EXPECT_EQ(get_value(again, {"a"}), Json(1));
    EXPECT_EQ(get_value(again, {"s"}), std::nullopt);
}

TEST(JsonDocument, MarkAndCrLfSurviveEdits) {
    const std::string source = fixture("settings-bom-crlf.json");
    {
        Document doc = parsed(FileFormat::json, source);
        ASSERT_TRUE(set_value(doc, {"model"}, Json("new-model")));
        EXPECT_EQ(render_document(doc), replaced_once(source, "old-model", "new-model"));
    }
    {
        Document doc = parsed(FileFormat::json, source);
        ASSERT_TRUE(set_value(doc, {"env", "B"}, Json("2")));
        ASSERT_TRUE(set_value(doc, {"added", "deep"}, Json::parse(R"({"k": [1]})")));
        const std::string text = render_document(doc);
        EXPECT_TRUE(text.starts_with(std::string(kBom) +
                                     "// Claude Code settings\r\n{\r\n  \"model\": \"old-model\", "
                                     "// chosen\r\n  \"env\": {\r\n    \"A\": \"1\""))
            << text;
        EXPECT_TRUE(crlf_throughout(text)) << text;
        EXPECT_NE(text.find("/* kept */"), std::string::npos);
        Document again = parsed(FileFormat::json, text);
        EXPECT_TRUE(again.bom);
        EXPECT_EQ(get_value(again, {"env"}), Json::parse(R"({"A": "1", "B": "2"})"));
        EXPECT_EQ(get_value(again, {"added", "deep", "k"}), Json::parse("[1]"));
    }
    {
        const std::string mixed = fixture("mixed-eol.json");
        Document doc = parsed(FileFormat::json, mixed);
        EXPECT_EQ(render_document(doc), "{\r\n  \"a\": 1,\r\n  \"b\": 2,\r  \"c\": 3\r\n}");
    }
}

// ---- toml ----

toml::table toml_reread(const std::string& text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        ADD_FAILURE() << error.description() << "\n" << text;
        return {};
    }
}

TEST(TomlDocument, NewTablesAreImplicitWithOneSection) {
    Document doc = parsed(FileFormat::toml, "");
    ASSERT_TRUE(set_value(doc, {"model_providers", "calvedo", "name"}, Json("Calvedo")));
    ASSERT_TRUE(
        set_value(doc, {"model_providers", "calvedo", "base_url"}, Json("https://calvedo-api.io/v1")));
    const std::string text = render_document(doc);
    EXPECT_EQ(text.find("[model_providers]"), std::string::npos) << text;
    const auto header = text.find("[model_providers.calvedo]");
    ASSERT_NE(header, std::string::npos) << text;
    EXPECT_EQ(text.find("[model_providers.calvedo]", header + 1), std::string::npos) << text;
    const auto name = text.find("name");
    const auto url = text.find("base_url");
    EXPECT_TRUE(header < name && name < url) << text;
    EXPECT_EQ(text.back(), '\n');
    const toml::table table = toml_reread(text);
    EXPECT_EQ(table["model_providers"]["calvedo"]["base_url"].value<std::string>(),
              "https://calvedo-api.io/v1");
    Document again = parsed(FileFormat::toml, text);
    EXPECT_EQ(get_value(again, {"model_providers", "calvedo"}),
              Json::parse(R"({"name": "Calvedo", "base_url": "https://calvedo-api.io/v1"})"));
}

TEST(TomlDocument, ReplacingKeepsBlanksAndComment) {
    const std::string source = "# top\nmodel = \"old\"   # chosen\nn = 1\n\n[t]\nk = 'v' # c\n";
    Document doc = parsed(FileFormat::toml, source);
    ASSERT_TRUE(set_value(doc, {"model"}, Json("new")));
    ASSERT_TRUE(set_value(doc, {"t", "k"}, Json("w")));
    const std::string text = render_document(doc);
    EXPECT_TRUE(text.starts_with("# top\nmodel = \"new\"   # chosen\nn = 1\n\n[t]\nk = ")) << text;
    EXPECT_NE(text.find("\"w\" # c\n"), std::string::npos) << text;

    Document same = parsed(FileFormat::toml, source);
    ASSERT_TRUE(set_value(same, {"n"}, Json(1)));
    EXPECT_EQ(render_document(same), source);
}

TEST(TomlDocument, SetFailsOnAParentThatIsNoTable) {
    const std::string source = "p = 1\narr = [1]\n[[aot]]\nx = 1\n";
    for (const auto& [path, key] : std::vector<std::pair<KeyPath, std::string>>{
             {{"p", "y"}, "p"}, {{"arr", "y"}, "arr"}, {{"aot", "y"}, "aot"}, {{"aot", "x", "z"}, "aot"}}) {
        Document doc = parsed(FileFormat::toml, source);
        auto result = set_value(doc, path, Json(2));
        ASSERT_FALSE(result) << Json(path).dump();
        EXPECT_EQ(result.error(), key);
        EXPECT_EQ(render_document(doc), source);
    }
}

TEST(TomlDocument, InlineTablesGrowInline) {
    Document doc = parsed(FileFormat::toml, "t = { a = 1 }\n");
    ASSERT_TRUE(set_value(doc, {"t", "b"}, Json(2)));
    ASSERT_TRUE(set_value(doc, {"t", "c", "d"}, Json("x")));
    const std::string text = render_document(doc);
    EXPECT_EQ(text.find('['), std::string::npos) << text;
    toml_reread(text);
    Document again = parsed(FileFormat::toml, text);
    EXPECT_EQ(get_value(again, {"t"})->dump(), R"({"a":1,"b":2,"c":{"d":"x"}})");
}

TEST(TomlDocument, ValuesConvertBothWays) {
    Document doc = parsed(FileFormat::toml,
                          "f = nan\ni = -inf\nd = 1979-05-27T07:32:00Z\n[[s]]\na = 1\n[[s]]\nb = 2.5\n");
    EXPECT_EQ(get_value(doc, {"f"}), Json(nullptr));
    EXPECT_EQ(get_value(doc, {"i"}), Json(nullptr));
    EXPECT_EQ(get_value(doc, {"d"}), Json("1979-05-27T07:32:00Z"));
    EXPECT_EQ(get_value(doc, {"s"})->dump(), R"([{"a":1},{"b":2.5}])");
    ASSERT_TRUE(set_value(doc, {"n"}, Json(nullptr)));
    ASSERT_TRUE(set_value(doc, {"big"}, Json(std::uint64_t{18446744073709551615u})));
    Document again = parsed(FileFormat::toml, render_document(doc));
    EXPECT_EQ(get_value(again, {"n"}), Json(""));
    EXPECT_TRUE(get_value(again, {"big"})->is_number_float());
}

TEST(TomlDocument, SyntaxErrorLine) {
    for (const char* text : {"a = 1\nb = \n", "a = 1\r\nb = = 2\r\n", "a = 1\n[t\n"}) {
        auto result = parse_document(FileFormat::toml, text);
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), DocError::parse(2)) << text;
    }
}

TEST(TomlDocument, CrLfSurvivesEdits) {
    const std::string source = fixture("config-crlf.toml");
    Document doc = parsed(FileFormat::toml, source);
    ASSERT_TRUE(set_value(doc, {"model"}, Json("new")));
    EXPECT_EQ(render_document(doc), replaced_once(source, "\"old\"", "\"new\""));
    ASSERT_TRUE(set_value(doc, {"model_providers", "x", "base_url"}, Json("https://a.b")));
    const std::string text = render_document(doc);
    EXPECT_TRUE(crlf_throughout(text)) << text;
    EXPECT_TRUE(text.starts_with(
        "# Codex\r\nmodel = \"new\"   # chosen\r\n\r\n[model_providers.x]\r\nname = \"X\"\r\n"))
        << text;
}

// ---- env, through the fixture ----

TEST(EnvDocument, MarkAndCrLfSurviveEdits) {
    const std::string source = fixture("gemini-bom-crlf.env");
    Document doc = parsed(FileFormat::env, source);
    EXPECT_EQ(get_value(doc, {"GEMINI_API_KEY"}), Json("old"));
    EXPECT_EQ(get_value(doc, {"OTHER"}), Json("a b"));
    ASSERT_TRUE(set_value(doc, {"GEMINI_API_KEY"}, Json("cv-new")));
    ASSERT_TRUE(set_value(doc, {"GOOGLE_GEMINI_BASE_URL"}, Json("https://calvedo-api.io")));
    EXPECT_EQ(render_document(doc), std::string(kBom) +
                                        "# gemini\r\nexport GEMINI_API_KEY=cv-new\r\nOTHER=\"a b\" # note\r\n"
                                        "GOOGLE_GEMINI_BASE_URL=https://calvedo-api.io\r\n");
    remove_value(doc, {"GEMINI_API_KEY"});
    remove_value(doc, {"GOOGLE_GEMINI_BASE_URL"});
    EXPECT_EQ(render_document(doc), std::string(kBom) + "# gemini\r\nOTHER=\"a b\" # note\r\n");
}

}  // namespace
}  // namespace calvedo

#include "core/doc/env_document.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/doc/document.hpp"

namespace calvedo {
namespace {

std::string conformance_file(const std::string& name) {
    std::ifstream in(std::string(CALVEDO_TEST_DIR) + "/conformance/dotenv/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TsvRow {
    std::string line;
    Json ours;    // {} or {name: value}
    Json dotenv;  // what Gemini CLI's reader makes of it
};

// Column 1 is the line as a JSON string, column 2 what the line rules make of it, column 3 what dotenv does.
std::vector<TsvRow> reader_rows() {
    std::vector<TsvRow> rows;
    std::istringstream in(conformance_file("env-reader-vs-dotenv.tsv"));
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row.starts_with('#')) continue;
        std::istringstream cells(row);
        std::string line, ours, dotenv;
        std::getline(cells, line, '\t');
        std::getline(cells, ours, '\t');
        std::getline(cells, dotenv, '\t');
        rows.push_back({Json::parse(line).get<std::string>(), Json::parse(ours), Json::parse(dotenv)});
    }
    return rows;
}

// A quoted value with a comment after it reads as Gemini CLI reads it, not as the line rules would (with its
// quotes and up to the comment): a value read any other way would be written back as something else.
bool quoted_then_comment(const std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string value = line.substr(equals + 1);
    return (value.starts_with('"') || value.starts_with('\'')) && value.find('#') != std::string::npos &&
           !value.ends_with(value.front());
}

Document env_document(std::string_view text) {
    auto document = parse_document(FileFormat::env, text);
    if (!document) {
        ADD_FAILURE() << "does not parse: " << text;
        return std::move(*parse_document(FileFormat::env, std::nullopt));
    }
    return std::move(*document);
}

TEST(EnvLine, EveryConformanceRowReadsAsThisReaderMust) {
    const auto rows = reader_rows();
    ASSERT_GT(rows.size(), 50u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto assignment = parse_env_line(row.line);
        if (row.ours.empty()) {
            EXPECT_FALSE(assignment) << assignment->name;
            continue;
        }
        ASSERT_TRUE(assignment);
        const Json& expected = quoted_then_comment(row.line) ? row.dotenv : row.ours;
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(assignment->name, expected.begin().key());
        EXPECT_EQ(assignment->value, expected.begin().value().get<std::string>());
    }
    EXPECT_EQ(std::ranges::count_if(rows, [](const TsvRow& row) { return quoted_then_comment(row.line); }),
              3);
}

TEST(EnvLine, EdgesOfTheLineRules) {
    struct Case {
        const char* line;
        std::optional<std::pair<std::string, std::string>> read;
    };
    using P = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"\u00A0\u3000A=1", P{"A", "1"}},        // leading Unicode white space
        {"A\u2003=\u2003x\u2003", P{"A", "x"}},  // trimmed around name and value
        {"export A", std::nullopt},
        {"export=1", P{"export", "1"}},  // "export" without its blank is a name
        {"exportA=1", P{"exportA", "1"}},
        {"export\tA=1", std::nullopt},  // only one blank makes the prefix
        {"=1", std::nullopt},
        {"#A=1", std::nullopt},
        {"A-B=1", std::nullopt},
        {"\u00C9=1", std::nullopt},
        {"A='", P{"A", "'"}},  // one quote is not a quoted value
        {"A=\"", P{"A", "\""}},
        {"A='x\"", P{"A", "'x\""}},  // mismatched quotes are plain text
        {"A=''", P{"A", ""}},
        {"A=\"\\\\\\\"\"", P{"A", "\\\""}},  // \\\" : the quote first, then the pair
        {"A=x\t#y", P{"A", "x\t#y"}},        // only a blank starts a comment
        {"A=x  # y # z", P{"A", "x"}},
        {"A=a=b", P{"A", "a=b"}},
        {"A=1\r", P{"A", "1"}},  // a lone CR left by mixed line breaks is trailing white space
        // A quoted value followed by a comment is the quoted value.
        {"export K=\"AIza-1\"   # AI Studio", P{"K", "AIza-1"}},
        {"K='v'#note", P{"K", "v"}},
        {"K=\"a\" # \"b\"", P{"K", "a"}},
        {"K=\"a\\\" # b\"", P{"K", "a\" # b"}},  // an escaped quote does not close the value
        {"K=\"a\\\\\" # b", P{"K", "a\\"}},      // an escaped backslash does not escape the quote
        {"K=\"a\" b # c", P{"K", "\"a\" b"}},    // more than a comment after the quote: plain text
        {"K='it's' # c", P{"K", "'it's'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto assignment = parse_env_line(c.line);
        ASSERT_EQ(assignment.has_value(), c.read.has_value());
        if (assignment) {
            EXPECT_EQ(assignment->name, c.read->first);
            EXPECT_EQ(assignment->value, c.read->second);
        }
    }
}

TEST(EnvValue, BareOnlyWhenSafeAndAlwaysReadsBack) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},
        {"a/b:c.d", "a/b:c.d"},
        {"a+b=c,d", "a+b=c,d"},
        {"https://calvedo-api.io/v1_x-y", "https://calvedo-api.io/v1_x-y"},
        {"cv-Ab12@x", "cv-Ab12@x"},
        {"a b", "\"a b\""},
        {"what?", "\"what?\""},
        {"a#b", "\"a#b\""},
        {"caf\u00E9", "\"caf\u00E9\""},
        {"a\\b", "\"a\\\\b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"", "\"\""},
        {"'quoted'", "\"'quoted'\""},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(env_value_text(value), text);
    }
    // Values that tempt an escaping mistake: each must come back exactly from the line that writes it.
    const char* tricky[] = {"\\",    "\\\\",   "\"", "\\\"",  "\"\\", "a\\",      "\\\"\\\"",
                            " lead", "trail ", "'",  "x # y", "\\n",  "tab\there"};
    for (const char* value : tricky) {
        SCOPED_TRACE(value);
        auto read = parse_env_line(std::string("K=") + env_value_text(value));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->value, value);
    }
}

TEST(EnvDocument, LastAssignmentWinsAndOtherPathsReadNothing) {
    Document doc = env_document("A=1\nexport A=2\n# A=9\nA=3\nB=x\n");
    EXPECT_EQ(get_value(doc, {"A"}), Json("3"));
    EXPECT_EQ(get_value(doc, {"B"}), Json("x"));
    EXPECT_EQ(get_value(doc, {"C"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"A", "B"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {}), std::nullopt);
}

TEST(EnvDocument, ChangesTouchOnlyTheLinesOfTheirName) {
    const std::string source =
        "# settings\n"
        "A=1\n"
        "FOO.BAR=1\n"
        "export A=2\n"
        "\n"
        "1 FOO=2\n"
        "# FOO=1\n"
        "no assignment here\n"
        "A=3 # mine\n"
        "Z=last\n";
    struct Case {
        const char* name;
        KeyPath path;
        std::optional<Json> set;  // none: remove
        std::string rendered;
    };
    const Case cases[] = {
        {"same value changes nothing", {"A"}, Json("3"), source},
        {"new value replaces the last and drops the others",
         {"A"},
         Json("4"),
         "# settings\nFOO.BAR=1\n\n1 FOO=2\n# FOO=1\nno assignment here\nA=4 # mine\nZ=last\n"},
        {"new name goes last", {"FOO"}, Json("a b"), source + "FOO=\"a b\"\n"},
        {"remove drops every assignment, exported ones too",
         {"A"},
         std::nullopt,
         "# settings\nFOO.BAR=1\n\n1 FOO=2\n# FOO=1\nno assignment here\nZ=last\n"},
        {"remove of a missing name changes nothing", {"FOO"}, std::nullopt, source},
        {"remove of a longer path changes nothing", {"A", "B"}, std::nullopt, source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = env_document(source);
        if (c.set) {
            ASSERT_TRUE(set_value(doc, c.path, *c.set));
        } else {
            remove_value(doc, c.path);
        }
        EXPECT_EQ(render_document(doc), c.rendered);
    }
}

TEST(EnvDocument, SetRefusesWhatALineCannotHoldAndChangesNothing) {
    const std::string source = "A=1\n";
    struct Case {
        KeyPath path;
        Json value;
        std::string key;
    };
    const Case cases[] = {
        {{}, Json("x"), ""},
        {{"A", "B"}, Json("x"), "B"},
        {{"A"}, Json(1), "A"},
        {{"A"}, Json(nullptr), "A"},
        {{"N"}, Json::object(), "N"},
        // The rest of a value after a line break would read as a line of its own.
        {{"A"}, Json("x\nB=2"), "A"},
        {{"N"}, Json("x\r"), "N"},
    };
    for (const auto& c : cases) {
        Document doc = env_document(source);
        auto result = set_value(doc, c.path, c.value);
        ASSERT_FALSE(result) << c.value.dump();
        EXPECT_EQ(result.error(), c.key);
        EXPECT_EQ(render_document(doc), source);
    }

    // A quote left open on the first line closes nowhere while the first K stands between; once that
    // duplicate goes, it would close on B's line and take B into A's value (dotenv reads it so too).
    const std::string open_quote = "A='x\nK=1 ' y\nB=2 ' # c\nK=3\n";
    Document doc = env_document(open_quote);
    ASSERT_EQ(get_value(doc, {"B"}), Json("2 '"));
    auto result = set_value(doc, {"K"}, Json("v"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "K");
    EXPECT_EQ(render_document(doc), open_quote);
}

// A value written back reads as the tool read it before: the line keeps its export, its quoting and its
// comment, so a restore gives the user's own line back.
TEST(EnvDocument, AChangedValueKeepsItsLinesExportQuotingAndComment) {
    struct Case {
        const char* line;
        const char* value;
        const char* written;
        bool same_line_back;  // setting the old value again gives the very line back
    };
    const Case cases[] = {
        {"export GEMINI_API_KEY=\"AIzaSy-old\"   # AI Studio", "cv-new",
         "export GEMINI_API_KEY=\"cv-new\"   # AI Studio", true},
        {"GEMINI_API_KEY='AIzaSy-old' # note", "cv-new", "GEMINI_API_KEY='cv-new' # note", true},
        {"GEMINI_API_KEY='AIzaSy-old' # note", "it's", "GEMINI_API_KEY=\"it's\" # note", false},
        {"  GEMINI_API_KEY = AIzaSy-old  # note", "a b", "  GEMINI_API_KEY = \"a b\"  # note", false},
        {"  GEMINI_API_KEY = AIzaSy-old  # note", "cv-new", "  GEMINI_API_KEY = cv-new  # note", true},
        {"export GEMINI_API_KEY=AIzaSy-old", "cv-new", "export GEMINI_API_KEY=cv-new", true},
        {"GEMINI_API_KEY=\"AIzaSy-old\"", "cv-new", "GEMINI_API_KEY=\"cv-new\"", true},
        {"GEMINI_API_KEY=", "cv-new", "GEMINI_API_KEY=cv-new", false},
        {"GEMINI_API_KEY=old\tx", "say \"hi\"", "GEMINI_API_KEY=\"say \\\"hi\\\"\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string source = std::string("A=1\n") + c.line + "\nZ=2\n";
        Document doc = env_document(source);
        const auto old_value = get_value(doc, {"GEMINI_API_KEY"});
        ASSERT_TRUE(old_value);
        ASSERT_TRUE(set_value(doc, {"GEMINI_API_KEY"}, Json(c.value)));
        EXPECT_EQ(render_document(doc), std::string("A=1\n") + c.written + "\nZ=2\n");
        EXPECT_EQ(get_value(env_document(render_document(doc)), {"GEMINI_API_KEY"}), Json(c.value));

        ASSERT_TRUE(set_value(doc, {"GEMINI_API_KEY"}, *old_value));
        EXPECT_EQ(get_value(env_document(render_document(doc)), {"GEMINI_API_KEY"}), old_value);
        if (c.same_line_back) {
            EXPECT_EQ(render_document(doc), source);
        }
    }
}

// dotenv reads a quoted value up to its closing quote, over as many lines as it takes (a PEM block): such a
// value is one value, and nothing inside it is ever read or changed as an assignment.
TEST(EnvDocument, AQuotedValueOverSeveralLinesIsOneValue) {
    const std::string source =
        "A=1\n"
        "CERT=\"-----BEGIN CERTIFICATE-----\n"
        "GEMINI_API_KEY=inside\n"
        "-----END CERTIFICATE-----\"  # pem\n"
        "B=2\n";
    const std::string cert = "-----BEGIN CERTIFICATE-----\nGEMINI_API_KEY=inside\n-----END CERTIFICATE-----";
    Document doc = env_document(source);
    EXPECT_EQ(get_value(doc, {"CERT"}), Json(cert));
    EXPECT_EQ(get_value(doc, {"GEMINI_API_KEY"}), std::nullopt);
    EXPECT_EQ(get_value(doc, {"B"}), Json("2"));
    EXPECT_EQ(env_key_lines(std::get<EnvLines>(doc.content).lines, "GEMINI_API_KEY"),
              std::vector<std::size_t>{});
    EXPECT_EQ(env_key_lines(std::get<EnvLines>(doc.content).lines, "B"), std::vector<std::size_t>{4});

    struct Case {
        const char* name;
        KeyPath path;
        std::optional<Json> set;  // none: remove
        std::string rendered;
    };
    const Case cases[] = {
        {"a name inside the value is a new name",
         {"GEMINI_API_KEY"},
         Json("cv-x"),
         source + "GEMINI_API_KEY=cv-x\n"},
        {"nothing inside the value is removed", {"GEMINI_API_KEY"}, std::nullopt, source},
        {"the value is replaced whole", {"CERT"}, Json("x"), "A=1\nCERT=\"x\"  # pem\nB=2\n"},
        {"the value is removed whole", {"CERT"}, std::nullopt, "A=1\nB=2\n"},
        {"the same value changes nothing", {"CERT"}, Json(cert), source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document edited = env_document(source);
        if (c.set) {
            ASSERT_TRUE(set_value(edited, c.path, *c.set));
        } else {
            remove_value(edited, c.path);
        }
        EXPECT_EQ(render_document(edited), c.rendered);
    }

    // A quote that never closes, or closes before more than a comment, keeps the value on its own line.
    const std::pair<const char*, std::map<std::string, std::string>> single[] = {
        {"A=\"open\nB=2\n", {{"A", "\"open"}, {"B", "2"}}},
        {"A=\"x\nB=2\" tail\n", {{"A", "\"x"}, {"B", "2\" tail"}}},
        {"A='x\nB=2\nC=3'\n", {{"A", "x\nB=2\nC=3"}}},
    };
    for (const auto& [text, values] : single) {
        SCOPED_TRACE(text);
        Document single_doc = env_document(text);
        for (const auto& name : {"A", "B", "C"}) {
            const auto found = values.find(name);
            EXPECT_EQ(get_value(single_doc, {name}),
                      found == values.end() ? std::nullopt : std::optional<Json>(Json(found->second)))
                << name;
        }
    }
}

TEST(EnvDocument, LineBreakEdges) {
    const std::pair<std::string, std::string> unchanged[] = {
        {"A=1", "A=1\n"},
        {"\n", "\n"},
        {"", "\n"},  // an empty file reads as blank and is written with its one line break
        {"A=1\n\n\n", "A=1\n\n\n"},
        {"A=1\r\nB=2", "A=1\r\nB=2\r\n"},
    };
    for (const auto& [source, rendered] : unchanged) {
        EXPECT_EQ(render_document(env_document(source)), rendered) << Json(source).dump();
    }
    Document doc = env_document("");
    ASSERT_TRUE(set_value(doc, {"GEMINI_API_KEY"}, Json("cv-key")));
    EXPECT_EQ(render_document(doc), "GEMINI_API_KEY=cv-key\n");
}

TEST(EnvDocument, ConformanceFilesReadAndRenderBackExactly) {
    // The first rows of the table are the lines of tests.env, in order.
    const auto rows = reader_rows();
    const std::string text = conformance_file("tests.env");
    Document doc = env_document(text);
    EXPECT_EQ(render_document(doc), text);
    std::map<std::string, std::string> last;
    for (std::size_t i = 0; i < std::get<EnvLines>(doc.content).lines.size(); ++i) {
        ASSERT_EQ(rows[i].line, std::get<EnvLines>(doc.content).lines[i]);
        const Json& read = quoted_then_comment(rows[i].line) ? rows[i].dotenv : rows[i].ours;
        if (!read.empty()) last[read.begin().key()] = read.begin().value();
    }
    for (const auto& [name, value] : last)
        EXPECT_EQ(get_value(doc, {name}), Json(value)) << name;

    const std::string bom = conformance_file("tests.env.bom");
    Document with_bom = env_document(bom);
    EXPECT_TRUE(with_bom.bom);
    EXPECT_EQ(get_value(with_bom, {"BASIC"}), Json("basic"));
    ASSERT_TRUE(set_value(with_bom, {"SECOND"}, Json("2")));
    EXPECT_EQ(render_document(with_bom),
              "\xEF\xBB\xBF"
              "BASIC=basic\nSECOND=2\n");

    for (const char* name : {"tests.env.multiline", "tests.env-multiline", "tests.env.local"}) {
        const std::string other = conformance_file(name);
        EXPECT_EQ(render_document(env_document(other)), other) << name;
    }

    // The values that run over several lines read as dotenv reads them.
    Document multiline = env_document(conformance_file("tests.env.multiline"));
    EXPECT_EQ(get_value(multiline, {"MULTI_DOUBLE_QUOTED"}), Json("THIS\nIS\nA\nMULTILINE\nSTRING"));
    EXPECT_EQ(get_value(multiline, {"MULTI_SINGLE_QUOTED"}), Json("THIS\nIS\nA\nMULTILINE\nSTRING"));
    EXPECT_EQ(get_value(multiline, {"MULTI_BACKTICKED"}), Json("THIS\nIS\nA\n\"MULTILINE'S\"\nSTRING"));
    const auto pem = get_value(multiline, {"MULTI_PEM_DOUBLE_QUOTED"});
    ASSERT_TRUE(pem);
    EXPECT_TRUE(pem->get<std::string>().starts_with("-----BEGIN PUBLIC KEY-----\nMIIBIjAN"));
    EXPECT_TRUE(pem->get<std::string>().ends_with("u4QuUoobAgMBAAE=\n-----END PUBLIC KEY-----"));
}

}  // namespace
}  // namespace calvedo

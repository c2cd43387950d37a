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
    Json ours;  // {} or {name: value}
};

// Column 1 is the line as a JSON string, column 2 what this reader must make of it.
std::vector<TsvRow> reader_rows() {
    std::vector<TsvRow> rows;
    std::istringstream in(conformance_file("env-reader-vs-dotenv.tsv"));
    for (std::string row; std::getline(in, row);) {
        if (row.empty() || row.starts_with('#')) continue;
        std::istringstream cells(row);
        std::string line, ours;
        std::getline(cells, line, '\t');
        std::getline(cells, ours, '\t');
        rows.push_back({Json::parse(line).get<std::string>(), Json::parse(ours)});
    }
    return rows;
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
        ASSERT_EQ(row.ours.size(), 1u);
        EXPECT_EQ(assignment->name, row.ours.begin().key());
        EXPECT_EQ(assignment->value, row.ours.begin().value().get<std::string>());
    }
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
         "# settings\nFOO.BAR=1\n\n1 FOO=2\n# FOO=1\nno assignment here\nA=4\nZ=last\n"},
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
        {{}, Json("x"), ""},         {{"A", "B"}, Json("x"), "B"}, {{"A"}, Json(1), "A"},
        {{"A"}, Json(nullptr), "A"}, {{"N"}, Json::object(), "N"},
    };
    for (const auto& c : cases) {
        Document doc = env_document(source);
        auto result = set_value(doc, c.path, c.value);
        ASSERT_FALSE(result) << c.value.dump();
        EXPECT_EQ(result.error(), c.key);
        EXPECT_EQ(render_document(doc), source);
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
        if (!rows[i].ours.empty()) last[rows[i].ours.begin().key()] = rows[i].ours.begin().value();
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
}

}  // namespace
}  // namespace calvedo

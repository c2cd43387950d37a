// JSONTestSuite walked as data: each case's expected outcome for this reader is in expected-jsonc.tsv.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/doc/jsonc/jsonc_tree.hpp"

namespace calvedo {
namespace {

const std::filesystem::path kSuite =
    std::filesystem::path(CALVEDO_TEST_DIR) / "conformance" / "JSONTestSuite";

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Row {
    std::string file;
    std::string utf8;
    std::string expected;
};

std::vector<Row> read_rows() {
    std::vector<Row> rows;
    std::istringstream in(read_bytes(kSuite / "expected-jsonc.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with('#') || line.starts_with("file\t")) continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        if (fields.size() < 6) continue;
        rows.push_back({fields[0], fields[2], fields[5]});
    }
    return rows;
}

bool starts_with_bom(const std::string& bytes) {
    return bytes.starts_with("\xEF\xBB\xBF");
}

// Invalid UTF-8 and the byte-order mark are dropped or refused before the text reaches the tree, and an
// empty or blank text reaches it as "{}": those rows test the document layer, not this reader.
TEST(JsoncConformance, EveryCaseGivesItsExpectedResultAndRendersBack) {
    const std::vector<Row> rows = read_rows();
    ASSERT_GT(rows.size(), 300u);
    std::size_t checked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string bytes = read_bytes(kSuite / "test_parsing" / row.file);
        const auto tree = JsoncTree::parse(bytes);
        if (row.utf8 != "yes" || starts_with_bom(bytes)) {
            // Not this reader's to judge, but it must not fail on them either way.
            if (tree) {
                EXPECT_EQ(tree->render(), bytes);
            }
            continue;
        }
        if (row.expected.starts_with("Document (was_empty")) {
            // The blank text itself: it parses and holds no root value.
            ASSERT_TRUE(tree.has_value());
            EXPECT_FALSE(tree->root_is_object());
        } else if (row.expected == "Document") {
            ASSERT_TRUE(tree.has_value()) << tree.error().message;
            EXPECT_TRUE(tree->root_is_object());
        } else if (row.expected == "NotContainer(root)") {
            ASSERT_TRUE(tree.has_value()) << tree.error().message;
            EXPECT_FALSE(tree->root_is_object());
        } else {
            ASSERT_TRUE(row.expected.starts_with("Parse")) << row.expected;
            ASSERT_FALSE(tree.has_value());
            ASSERT_TRUE(tree.error().offset.has_value());
            EXPECT_LE(*tree.error().offset, bytes.size());
        }
        if (tree) {
            EXPECT_EQ(tree->render(), bytes);
        }
        ++checked;
    }
    EXPECT_GT(checked, 290u);
}

// Every accepted case, placed as a member's value, decodes to what the JSON library reads from the same
// bytes (where the library accepts them at all).
TEST(JsoncConformance, AcceptedValuesDecodeAsTheJsonLibraryReadsThem) {
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite / "test_parsing")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("y_")) continue;
        SCOPED_TRACE(name);
        const std::string bytes = read_bytes(entry.path());
        const Json reference = Json::parse(bytes, nullptr, false);
        if (reference.is_discarded()) continue;
        const auto tree = JsoncTree::parse("{\"v\": " + bytes + "\n}");
        ASSERT_TRUE(tree.has_value());
        const auto value = tree->get({"v"});
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, reference);
        ++compared;
    }
    EXPECT_GT(compared, 90u);
}

}  // namespace
}  // namespace calvedo

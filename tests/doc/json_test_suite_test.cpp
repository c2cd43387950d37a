#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "core/doc/document.hpp"

namespace calvedo {
namespace {

const std::string kSuite = std::string(CALVEDO_TEST_DIR) + "/conformance/JSONTestSuite/";

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Expectation {
    std::string file;
    std::string expected;
};

std::vector<Expectation> expectations() {
    std::vector<Expectation> rows;
    std::istringstream in(read_bytes(kSuite + "expected-jsonc.tsv"));
    std::string line;
    std::getline(in, line);  // the column names follow the comment lines
    while (line.starts_with('#'))
        std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() >= 6) rows.push_back({cells[0], cells[5]});
    }
    return rows;
}

// Every case of the suite through the json document: what our reader must make of it, as the table says.
TEST(JsonTestSuite, EveryCaseAsTheTableExpects) {
    const auto rows = expectations();
    ASSERT_EQ(rows.size(), 318u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file + ": " + row.expected);
        const std::string bytes = read_bytes(kSuite + "test_parsing/" + row.file);
        const auto result = parse_document(FileFormat::json, bytes);
        const auto lines = 1 + static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));

        if (row.expected.starts_with("Document")) {
            ASSERT_TRUE(result);
            if (row.expected.find("was_empty") != std::string::npos) {
                EXPECT_TRUE(result->was_empty);
                EXPECT_EQ(render_document(*result),
                          (result->bom ? "\xEF\xBB\xBF" : "") + std::string("{}\n"));
            } else {
                EXPECT_FALSE(result->was_empty);
                EXPECT_EQ(render_document(*result), bytes);
            }
        } else if (row.expected == "NotContainer(root)") {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, DocError::Kind::not_container);
            EXPECT_EQ(result.error().key, "root");
            EXPECT_EQ(file_error_from_doc(row.file, result.error()), FileError::parse(row.file, 0));
        } else if (row.expected == "Parse (invalid UTF-8)") {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, DocError::Kind::parse);
            // None of these files has a line break before its first bad byte.
            EXPECT_EQ(result.error().line, 1u);
        } else if (row.expected == "Parse") {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, DocError::Kind::parse);
            EXPECT_GE(result.error().line, 1u);
            EXPECT_LE(result.error().line, lines);
        } else {
            ADD_FAILURE() << "unknown expectation";
        }
    }
}

}  // namespace
}  // namespace calvedo

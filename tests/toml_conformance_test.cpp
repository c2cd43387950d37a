#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <toml++/toml.h>

#include "support/tomlpp_json.hpp"

#include "core/doc/toml/toml_editor.hpp"
#include "core/doc/toml/toml_parser.hpp"
#include "core/doc/toml/toml_tree.hpp"
#include "core/doc/toml/toml_value_decoder.hpp"

namespace calvedo {
namespace {

namespace fs = std::filesystem;
using toml::ValueKind;

const fs::path kSuite = fs::path(CALVEDO_TEST_DIR) / "conformance" / "toml-test" / "tests";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> listed(std::string_view prefix, std::string_view suffix) {
    std::ifstream in(kSuite / "files-toml-1.1.0");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix) && line.ends_with(suffix)) names.push_back(line);
    }
    return names;
}

// What the document layer hands the editor: the byte-order mark dropped, CR LF folded to LF.
std::string as_document_text(std::string bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

// The suite's tagged form, so that 1 and 1.0, or a date-time and a string, stay apart.
Json tagged(ValueKind kind, std::string_view written, Json plain) {
    switch (kind) {
        case ValueKind::String:
            return Json{{"type", "string"}, {"value", plain}};
        case ValueKind::Integer:
            return Json{{"type", "integer"}, {"value", std::to_string(plain.get<std::int64_t>())}};
        case ValueKind::Float:
            return Json{{"type", "float"}, {"value", std::string(written)}};
        case ValueKind::Boolean:
            return Json{{"type", "bool"}, {"value", plain.get<bool>() ? "true" : "false"}};
        case ValueKind::OffsetDateTime:
            return Json{{"type", "datetime"}, {"value", plain}};
        case ValueKind::LocalDateTime:
            return Json{{"type", "datetime-local"}, {"value", plain}};
        case ValueKind::LocalDate:
            return Json{{"type", "date-local"}, {"value", plain}};
        case ValueKind::LocalTime:
            return Json{{"type", "time-local"}, {"value", plain}};
        default:
            return Json();
    }
}

double float_of(std::string text) {
    std::erase(text, '_');
    if (text.ends_with("nan")) return std::nan("");
    if (text == "inf" || text == "+inf") return INFINITY;
    if (text == "-inf") return -INFINITY;
    return std::strtod(text.c_str(), nullptr);
}

// Fractions of a second compare by value: .6 and .600 are the same instant.
std::string without_trailing_fraction_zeros(std::string text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) return text;
    std::size_t end = dot + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    std::size_t last = end;
    while (last > dot + 1 && text[last - 1] == '0')
        --last;
    if (last == dot + 1) last = dot;
    return text.substr(0, last) + text.substr(end);
}

bool is_tagged_scalar(const Json& j) {
    return j.is_object() && j.size() == 2 && j.contains("type") && j.contains("value") &&
           j["type"].is_string() && j["value"].is_string();
}

bool same_value(const Json& expected, const Json& actual, std::string& where) {
    if (is_tagged_scalar(expected)) {
        if (!is_tagged_scalar(actual) || expected["type"] != actual["type"]) return false;
        const std::string type = expected["type"];
        const std::string e = expected["value"];
        const std::string a = actual["value"];
        if (type == "float") {
            const double x = float_of(e);
            const double y = float_of(a);
            return (std::isnan(x) && std::isnan(y)) || x == y;
        }
        if (type == "integer") return std::stoll(e) == std::stoll(a);
        if (type.starts_with("datetime") || type == "time-local") {
            return without_trailing_fraction_zeros(e) == without_trailing_fraction_zeros(a);
        }
        return e == a;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || expected.size() != actual.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (!same_value(expected[i], actual[i], where)) {
                where = "[" + std::to_string(i) + "]" + where;
                return false;
            }
        }
        return true;
    }
    if (expected.is_object()) {
        if (!actual.is_object() || expected.size() != actual.size()) return false;
        for (const auto& [name, member] : expected.items()) {
            if (!actual.contains(name) || !same_value(member, actual[name], where)) {
                where = "." + name + where;
                return false;
            }
        }
        return true;
    }
    return false;
}

TEST(TomlConformance, EveryValidCaseParsesToItsValuesAndRendersBack) {
    const std::vector<std::string> cases = listed("valid/", ".toml");
    ASSERT_GT(cases.size(), 200u);
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string text = as_document_text(read_bytes(kSuite / name));
        auto doc = toml::parse_toml_document(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().message << " at " << doc.error().offset.value_or(0);
        const Json actual = toml::toml_to_json(*doc, toml::kRootNode, tagged);
        std::string json_name = name.substr(0, name.size() - 4) + "json";
        const Json expected = Json::parse(read_bytes(kSuite / json_name));
        std::string where;
        EXPECT_TRUE(same_value(expected, actual, where))
            << "differs at " << where << "\nexpected " << expected.dump() << "\nactual   " << actual.dump();
        auto tree = TomlTree::parse(text);
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->render(), text);
    }
}

TEST(TomlConformance, EveryInvalidCaseIsRefusedWithAnOffset) {
    const std::vector<std::string> cases = listed("invalid/", ".toml");
    ASSERT_GT(cases.size(), 400u);
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string text = as_document_text(read_bytes(kSuite / name));
        auto tree = TomlTree::parse(text);
        ASSERT_FALSE(tree.has_value()) << "accepted";
        ASSERT_TRUE(tree.error().offset.has_value());
        EXPECT_LE(*tree.error().offset, text.size());
    }
}

// Structural equality: members in any order, 1 and 1.0 different.
bool same_json(const Json& a, const Json& b) {
    if (a.type() != b.type()) {
        const bool both_integers = a.is_number_integer() && b.is_number_integer();
        if (!both_integers) return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [name, member] : a.items()) {
            if (!b.contains(name) || !same_json(member, b[name])) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_json(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    return a == b;
}

// Every table reachable by key path (arrays are never entered), the root first.
void table_paths(const Json& table, KeyPath& path, std::vector<KeyPath>& out) {
    out.push_back(path);
    for (const auto& [name, member] : table.items()) {
        if (!member.is_object()) continue;
        path.push_back(name);
        table_paths(member, path, out);
        path.pop_back();
    }
}

// Every entry reachable by key path, tables included.
void entry_paths(const Json& table, KeyPath& path, std::vector<KeyPath>& out) {
    for (const auto& [name, member] : table.items()) {
        path.push_back(name);
        out.push_back(path);
        if (member.is_object()) entry_paths(member, path, out);
        path.pop_back();
    }
}

// Leaves by path; empty tables are left out, since removing the last key of a dotted table takes
// the table with it while a table with a header stays.
void leaves(const Json& value, const std::string& prefix, std::map<std::string, Json>& out) {
    if (value.is_object() && !value.empty()) {
        for (const auto& [name, member] : value.items())
            leaves(member, prefix + "\x1F" + name, out);
    } else if (!value.is_object()) {
        out[prefix] = value;
    }
}

Json* member_at(Json& root, const KeyPath& path) {
    Json* at = &root;
    for (const std::string& name : path)
        at = &(*at)[name];
    return at;
}

std::string joined(const KeyPath& path) {
    std::string out;
    for (const std::string& p : path)
        out += (out.empty() ? "" : ".") + p;
    return out;
}

std::optional<::toml::table> tomlpp_parse(const std::string& text) {
    try {
        return ::toml::parse(text);
    } catch (const ::toml::parse_error&) {
        return std::nullopt;
    }
}

std::optional<Json> tomlpp_get(const std::string& text, const KeyPath& path) {
    const std::optional<::toml::table> table = tomlpp_parse(text);
    if (!table) return std::nullopt;
    const ::toml::node* at = &*table;
    for (const std::string& name : path) {
        const ::toml::table* t = at->as_table();
        if (!t) return std::nullopt;
        at = t->get(name);
        if (!at) return std::nullopt;
    }
    return testing::tomlpp_json(*at);
}

bool tomlpp_reads(const std::string& text) {
    return tomlpp_parse(text).has_value();
}

// A value with every kind the editor writes, and a string that needs escapes.
const Json kProbe = Json::parse(R"({"s": "quote \" backslash \\ tab \t é \u0001", "i": -42, "f": 1.0,
    "g": 0.1, "b": false, "n": null, "u": 18446744073709551615, "a": [1, "x", [true]],
    "o": {"dotted.key": 1, "": 2}})");

// The value as it reads back: TOML has no null, and no integer beyond the signed 64-bit range.
Json as_read_back(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX) {
        return static_cast<double>(value.get<std::uint64_t>());
    }
    Json out = value;
    if (value.is_structured()) {
        for (auto it = out.begin(); it != out.end(); ++it)
            *it = as_read_back(*it);
    }
    return out;
}

struct EditCheck {
    const std::string& name;
    const std::string& original;
    bool original_is_toml_1_0;
};

void expect_set(const EditCheck& check, const KeyPath& path, const Json& value) {
    SCOPED_TRACE("set " + joined(path));
    auto tree = TomlTree::parse(check.original);
    ASSERT_TRUE(tree.has_value());
    Json expected = tree->to_json();
    *member_at(expected, path) = as_read_back(value);
    auto set = tree->set(path, value);
    ASSERT_TRUE(set.has_value()) << "failed at " << set.error();
    const std::string text = tree->render();
    auto again = TomlTree::parse(text);
    ASSERT_TRUE(again.has_value()) << again.error().message << " at " << again.error().offset.value_or(0)
                                   << "\n"
                                   << text;
    EXPECT_TRUE(same_json(expected, again->to_json())) << text;
    if (check.original_is_toml_1_0) {
        const std::optional<Json> seen = tomlpp_get(text, path);
        ASSERT_TRUE(seen.has_value()) << "toml++ does not read the result\n" << text;
        EXPECT_TRUE(same_json(as_read_back(value), *seen)) << seen->dump() << "\n" << text;
    }
}

TEST(TomlConformance, EditsOfEveryValidCaseParseBackToTheValuesSet) {
    for (const std::string& name : listed("valid/", ".toml")) {
        SCOPED_TRACE(name);
        const std::string text = as_document_text(read_bytes(kSuite / name));
        const EditCheck check{name, text, tomlpp_reads(text)};
        auto tree = TomlTree::parse(text);
        ASSERT_TRUE(tree.has_value());
        const Json base = tree->to_json();

        expect_set(check, {"calvedo_new"}, kProbe);
        expect_set(check, {"calvedo_table", "inner", "key"}, kProbe);
        std::vector<KeyPath> tables;
        KeyPath path;
        table_paths(base, path, tables);
        for (KeyPath table : tables) {
            table.push_back("calvedo key");
            expect_set(check, table, "v");
        }
        std::vector<KeyPath> entries;
        entry_paths(base, path, entries);
        for (const KeyPath& entry : entries) {
            const Json& current = *member_at(const_cast<Json&>(base), entry);
            // Replacing keeps the key in place; a table gives way to the value.
            expect_set(check, entry, current.is_string() ? Json(42) : Json("replaced"));
        }
    }
}

TEST(TomlConformance, RemovingAnyEntryOfEveryValidCaseKeepsAllOthers) {
    for (const std::string& name : listed("valid/", ".toml")) {
        SCOPED_TRACE(name);
        const std::string text = as_document_text(read_bytes(kSuite / name));
        auto tree = TomlTree::parse(text);
        ASSERT_TRUE(tree.has_value());
        const Json base = tree->to_json();
        std::vector<KeyPath> entries;
        KeyPath path;
        entry_paths(base, path, entries);
        for (const KeyPath& entry : entries) {
            SCOPED_TRACE("remove " + joined(entry));
            TomlTree edited = *tree;
            edited.remove(entry);
            const std::string result = edited.render();
            auto again = TomlTree::parse(result);
            ASSERT_TRUE(again.has_value()) << again.error().message << "\n" << result;
            EXPECT_FALSE(again->get(entry).has_value()) << result;
            std::map<std::string, Json> want;
            std::map<std::string, Json> got;
            leaves(base, "", want);
            leaves(again->to_json(), "", got);
            std::string removed;
            for (const std::string& p : entry)
                removed += "\x1F" + p;
            std::erase_if(want, [&](const auto& leaf) {
                return leaf.first == removed || leaf.first.starts_with(removed + "\x1F");
            });
            EXPECT_EQ(Json(want).dump(), Json(got).dump()) << result;
        }
    }
}

// Both indexes describe the same document, node for node.
void expect_same_index(const toml::TomlDocument& got, const toml::TomlDocument& want) {
    ASSERT_EQ(got.nodes.size(), want.nodes.size());
    for (std::size_t i = 0; i < want.nodes.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i));
        const toml::Node& a = got.nodes[i];
        const toml::Node& b = want.nodes[i];
        EXPECT_EQ(got.key(static_cast<std::uint32_t>(i)), want.key(static_cast<std::uint32_t>(i)));
        EXPECT_EQ(std::tie(a.parent, a.first_child, a.last_child, a.next_sibling, a.child_count, a.key_begin,
                           a.key_end, a.host, a.begin, a.value_begin, a.end, a.last_key, a.nodes_before,
                           a.kind, a.value_kind, a.flags),
                  std::tie(b.parent, b.first_child, b.last_child, b.next_sibling, b.child_count, b.key_begin,
                           b.key_end, b.host, b.begin, b.value_begin, b.end, b.last_key, b.nodes_before,
                           b.kind, b.value_kind, b.flags));
    }
    for (std::size_t i = 0; i < want.nodes.size(); ++i) {
        const toml::Node& n = want.nodes[i];
        if (n.parent == toml::kNoNode || want.nodes[n.parent].kind == toml::NodeKind::ArrayOfTables) continue;
        EXPECT_EQ(got.find_child(n.parent, want.key(static_cast<std::uint32_t>(i))), i);
    }
}

// Indexing again from the section before an edit gives what a fresh parse of the edited text gives.
TEST(TomlConformance, IndexingResumedAfterAnEditMatchesAFreshParse) {
    std::vector<std::string> names = listed("valid/", ".toml");
    for (std::string& name : names)
        name = (kSuite / name).string();
    for (const char* fixture : {"codex-config.toml", "kimi-config.toml"}) {
        names.push_back((fs::path(CALVEDO_TEST_DIR) / "fixtures" / "toml" / fixture).string());
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string text = as_document_text(read_bytes(name));
        auto base = toml::parse_toml_document(text);
        ASSERT_TRUE(base.has_value());
        const Json json = toml::toml_to_json(*base, toml::kRootNode);
        std::vector<KeyPath> tables;
        std::vector<KeyPath> entries;
        KeyPath path;
        table_paths(json, path, tables);
        entry_paths(json, path, entries);
        std::vector<std::optional<toml::TextEdit>> edits;
        for (KeyPath table : tables) {
            table.push_back("added");
            edits.push_back(toml::edit_for_set(*base, table, kProbe).value());
            table.push_back("deeper");
            edits.push_back(toml::edit_for_set(*base, table, 1).value());
        }
        for (const KeyPath& entry : entries) {
            edits.push_back(toml::edit_for_set(*base, entry, "replaced").value());
            edits.push_back(toml::edit_for_remove(*base, entry));
        }
        for (const std::optional<toml::TextEdit>& edit : edits) {
            ASSERT_TRUE(edit.has_value());
            toml::TomlDocument doc = *base;
            toml::apply_edit(doc.text, *edit);
            SCOPED_TRACE(doc.text);
            ASSERT_TRUE(toml::reindex(doc, edit->begin).has_value());
            auto fresh = toml::parse_toml_document(doc.text);
            ASSERT_TRUE(fresh.has_value());
            expect_same_index(doc, *fresh);
        }
    }
}

}  // namespace
}  // namespace calvedo

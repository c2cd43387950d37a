#include "core/doc/toml/toml_parser.hpp"

#include <algorithm>
#include <vector>

#include "core/doc/toml/toml_scanner.hpp"
#include "core/doc/toml/toml_value_decoder.hpp"

namespace calvedo::toml {
namespace {

// Every reader of the document walks its tables and values by recursion, so a pathological depth is
// refused here instead of exhausting the stack later: a table counts one level for each part of its
// header (and one for an element of an array of tables), a value one more for each dotted key part, array
// and inline table around it.
constexpr std::size_t kMaxDepth = 512;

struct KeyPart {
    std::uint32_t raw_begin;
    std::uint32_t raw_end;
    std::uint32_t name_offset;
    std::uint32_t name_length;
    bool in_pool;
};

class Parser {
  public:
    explicit Parser(TomlDocument& doc) : doc_(doc), text_(doc.text), scan_(text_) {}

    bool run(std::size_t start, bool resume);
    const SyntaxError& error() const { return error_; }

  private:
    bool parse_header(std::size_t& pos, std::uint32_t& section);
    bool parse_keyval(std::size_t& pos, std::uint32_t scope, std::uint32_t host, std::size_t depth);
    bool parse_value(std::size_t& pos, std::uint32_t node, std::size_t depth);
    bool parse_array(std::size_t& pos, std::size_t depth);
    bool parse_inline_table(std::size_t& pos, std::uint32_t node, std::size_t depth);
    bool parse_key(std::size_t& pos);

    std::uint32_t new_node(NodeKind kind, const KeyPart* key);
    std::string_view name(const KeyPart& part) const {
        return part.in_pool ? std::string_view(doc_.key_pool).substr(part.name_offset, part.name_length)
                            : text_.substr(part.name_offset, part.name_length);
    }
    bool fail(std::size_t offset, const char* message) {
        error_ = SyntaxError{offset, message};
        return false;
    }
    bool fail_scan() { return fail(scan_.failure().offset, scan_.failure().message); }

    TomlDocument& doc_;
    std::string_view text_;
    TomlScanner scan_;
    std::vector<KeyPart> parts_;
    std::size_t section_depth_ = 0;  // the levels of the current section's table
    SyntaxError error_;
};

std::uint32_t Parser::new_node(NodeKind kind, const KeyPart* key) {
    const auto id = static_cast<std::uint32_t>(doc_.nodes.size());
    Node& n = doc_.nodes.emplace_back();
    n.kind = kind;
    if (key) {
        n.key_offset = key->name_offset;
        n.key_length = key->name_length;
        n.key_in_pool = key->in_pool;
        n.key_begin = key->raw_begin;
        n.key_end = key->raw_end;
    }
    return id;
}

// When resuming, start is a section header whose nodes, and all later ones, were dropped.
bool Parser::run(std::size_t start, bool resume) {
    if (text_.size() >= kNoNode) return fail(0, "the text is too large");
    // About one node a line; the slack keeps a text that grows by a few edits from moving the nodes.
    const std::size_t estimate = 16 + text_.size() / 24;
    if (doc_.nodes.capacity() < estimate) doc_.nodes.reserve(estimate + estimate / 8);
    if (!resume) {
        const std::uint32_t root = new_node(NodeKind::Table, nullptr);
        doc_.nodes[root].flags = kExplicit;
    }
    std::uint32_t section = kRootNode;
    const std::size_t n = text_.size();
    std::size_t pos = start;
    while (pos < n) {
        pos = scan_.skip_blanks(pos);
        if (pos == n) break;
        const char c = text_[pos];
        if (c == '\n') {
            ++pos;
        } else if (c == '#' || c == '\r') {
            pos = scan_.finish_line(pos);
            if (pos == kScanFailed) return fail_scan();
        } else if (c == '[') {
            if (!parse_header(pos, section)) return false;
        } else {
            const auto key_begin = static_cast<std::uint32_t>(pos);
            if (!parse_keyval(pos, section, section, section_depth_)) return false;
            pos = scan_.finish_line(pos);
            if (pos == kScanFailed) return fail_scan();
            Node& s = doc_.nodes[section];
            s.end = static_cast<std::uint32_t>(pos);
            s.last_key = key_begin;
        }
    }
    return true;
}

bool Parser::parse_key(std::size_t& pos) {
    parts_.clear();
    const std::size_t n = text_.size();
    while (true) {
        KeyPartScan scan;
        const std::size_t end = scan_.scan_key_part(pos, scan);
        if (end == kScanFailed) return fail_scan();
        KeyPart part{static_cast<std::uint32_t>(scan.raw_begin), static_cast<std::uint32_t>(scan.raw_end),
                     static_cast<std::uint32_t>(scan.content_begin),
                     static_cast<std::uint32_t>(scan.content_end - scan.content_begin), false};
        if (scan.has_escapes) {
            part.name_offset = static_cast<std::uint32_t>(doc_.key_pool.size());
            append_unescaped(doc_.key_pool,
                             text_.substr(scan.content_begin, scan.content_end - scan.content_begin));
            part.name_length = static_cast<std::uint32_t>(doc_.key_pool.size() - part.name_offset);
            part.in_pool = true;
        }
        parts_.push_back(part);
        pos = scan_.skip_blanks(end);
        if (pos < n && text_[pos] == '.') {
            pos = scan_.skip_blanks(pos + 1);
            continue;
        }
        return true;
    }
}

bool Parser::parse_header(std::size_t& pos, std::uint32_t& section) {
    const std::size_t n = text_.size();
    const auto header_begin = static_cast<std::uint32_t>(pos);
    const auto nodes_before = static_cast<std::uint32_t>(doc_.nodes.size());
    const bool is_array = pos + 1 < n && text_[pos + 1] == '[';
    pos = scan_.skip_blanks(pos + (is_array ? 2 : 1));
    if (!parse_key(pos)) return false;
    if (pos >= n || text_[pos] != ']') return fail(pos, "expected ']' at the end of the table header");
    ++pos;
    if (is_array) {
        if (pos >= n || text_[pos] != ']') return fail(pos, "expected ']]' at the end of the table header");
        ++pos;
    }
    // The parents named by a header are created as implicit tables; an array of tables on the way
    // leads into its last element.
    std::size_t depth = parts_.size() + (is_array ? 1 : 0);
    if (depth > kMaxDepth) return fail(header_begin, "tables are nested too deeply");
    std::uint32_t table = kRootNode;
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
        const KeyPart& part = parts_[i];
        std::uint32_t child = doc_.find_child(table, name(part));
        if (child == kNoNode) {
            child = new_node(NodeKind::Table, &part);
            doc_.add_child(table, child);
        } else if (doc_.nodes[child].kind == NodeKind::ArrayOfTables) {
            child = doc_.nodes[child].last_child;
            if (++depth > kMaxDepth) return fail(header_begin, "tables are nested too deeply");
        } else if (doc_.nodes[child].kind != NodeKind::Table) {
            return fail(part.raw_begin, "the key already holds a value");
        }
        table = child;
    }
    const KeyPart& last = parts_.back();
    std::uint32_t target = doc_.find_child(table, name(last));
    if (!is_array) {
        if (target == kNoNode) {
            target = new_node(NodeKind::Table, &last);
            doc_.add_child(table, target);
        } else if (doc_.nodes[target].kind != NodeKind::Table || doc_.nodes[target].flags != 0) {
            return fail(last.raw_begin, "the table is already defined");
        } else {
            doc_.promoted.push_back(target);
        }
        doc_.nodes[target].flags = kExplicit;
    } else {
        if (target == kNoNode) {
            target = new_node(NodeKind::ArrayOfTables, &last);
            doc_.add_child(table, target);
        } else if (doc_.nodes[target].kind != NodeKind::ArrayOfTables) {
            return fail(last.raw_begin, "the key is already defined and is not an array of tables");
        }
        const std::uint32_t element = new_node(NodeKind::Table, nullptr);
        doc_.nodes[element].flags = kExplicit;
        doc_.add_element(target, element);
        target = element;
    }
    pos = scan_.finish_line(pos);
    if (pos == kScanFailed) return fail_scan();
    doc_.sections.push_back(target);
    section_depth_ = depth;
    Node& s = doc_.nodes[target];
    s.nodes_before = nodes_before;
    s.begin = header_begin;
    s.value_begin = static_cast<std::uint32_t>(pos);
    s.end = static_cast<std::uint32_t>(pos);
    section = target;
    return true;
}

bool Parser::parse_keyval(std::size_t& pos, std::uint32_t scope, std::uint32_t host, std::size_t depth) {
    const std::size_t n = text_.size();
    const auto key_begin = static_cast<std::uint32_t>(pos);
    if (!parse_key(pos)) return false;
    depth += parts_.size();
    if (depth > kMaxDepth) return fail(key_begin, "tables are nested too deeply");
    if (pos >= n || text_[pos] != '=') return fail(pos, "expected '=' after the key");
    pos = scan_.skip_blanks(pos + 1);
    // Dotted keys define every table on their way: new ones, and ones that headers only implied so far.
    // A table that a header defined, or a value, cannot be reopened this way, and a table that dotted
    // keys defined takes no header later. Readers differ on the implied ones; this is Python's rule,
    // the most lenient that still refuses every case the TOML suite calls invalid.
    std::uint32_t table = scope;
    const std::size_t count = parts_.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const KeyPart& part = parts_[i];
        std::uint32_t child = doc_.find_child(table, name(part));
        if (child == kNoNode) {
            child = new_node(NodeKind::Table, &part);
            doc_.add_child(table, child);
        } else if (doc_.nodes[child].kind != NodeKind::Table || (doc_.nodes[child].flags & kExplicit)) {
            return fail(part.raw_begin, "the key is already defined");
        } else if (doc_.nodes[child].flags == 0) {
            doc_.promoted.push_back(child);
        }
        Node& c = doc_.nodes[child];
        if (c.flags == 0) {
            c.flags = kDotted;
            c.host = host;
            c.begin = key_begin;
        }
        table = child;
    }
    const KeyPart last = parts_.back();
    if (doc_.find_child(table, name(last)) != kNoNode) return fail(last.raw_begin, "duplicate key");
    const std::uint32_t node = new_node(NodeKind::Value, &last);
    {
        Node& v = doc_.nodes[node];
        v.host = host;
        v.begin = key_begin;
        v.value_begin = static_cast<std::uint32_t>(pos);
    }
    doc_.add_child(table, node);
    if (!parse_value(pos, node, depth)) return false;
    doc_.nodes[node].end = static_cast<std::uint32_t>(pos);
    return true;
}

bool Parser::parse_value(std::size_t& pos, std::uint32_t node, std::size_t depth) {
    const std::size_t n = text_.size();
    if (pos >= n) return fail(pos, "expected a value");
    const char c = text_[pos];
    ValueKind kind = ValueKind::None;
    if (c == '"' || c == '\'') {
        StringForm form;
        bool escapes;
        const std::size_t end = scan_.scan_string(pos, form, escapes);
        if (end == kScanFailed) return fail_scan();
        pos = end;
        kind = ValueKind::String;
    } else if (c == '[') {
        if (!parse_array(pos, depth + 1)) return false;
        kind = ValueKind::Array;
    } else if (c == '{') {
        if (node == kNoNode) {
            // An inline table inside an array still needs its keys checked for duplicates.
            node = new_node(NodeKind::InlineTable, nullptr);
            doc_.nodes[node].value_begin = static_cast<std::uint32_t>(pos);
        }
        doc_.nodes[node].kind = NodeKind::InlineTable;
        if (!parse_inline_table(pos, node, depth + 1)) return false;
        kind = ValueKind::InlineTable;
    } else if (c == '\n' || c == '\r' || c == '#') {
        return fail(pos, "expected a value");
    } else {
        const std::size_t end = scan_.scan_scalar(pos, kind);
        if (end == kScanFailed) return fail_scan();
        pos = end;
    }
    if (node != kNoNode) doc_.nodes[node].value_kind = kind;
    return true;
}

bool Parser::parse_array(std::size_t& pos, std::size_t depth) {
    if (depth > kMaxDepth) return fail(pos, "values are nested too deeply");
    const std::size_t n = text_.size();
    pos = scan_.skip_space(pos + 1);
    if (pos == kScanFailed) return fail_scan();
    if (pos < n && text_[pos] == ']') {
        ++pos;
        return true;
    }
    while (true) {
        if (pos < n && text_[pos] == ',') return fail(pos, "expected a value");
        if (!parse_value(pos, kNoNode, depth)) return false;
        pos = scan_.skip_space(pos);
        if (pos == kScanFailed) return fail_scan();
        if (pos >= n) return fail(pos, "unterminated array");
        if (text_[pos] == ',') {
            pos = scan_.skip_space(pos + 1);
            if (pos == kScanFailed) return fail_scan();
            if (pos < n && text_[pos] == ']') {
                ++pos;
                return true;
            }
            continue;
        }
        if (text_[pos] == ']') {
            ++pos;
            return true;
        }
        return fail(pos, "expected ',' or ']' in an array");
    }
}

bool Parser::parse_inline_table(std::size_t& pos, std::uint32_t node, std::size_t depth) {
    if (depth > kMaxDepth) return fail(pos, "values are nested too deeply");
    const std::size_t n = text_.size();
    pos = scan_.skip_space(pos + 1);
    if (pos == kScanFailed) return fail_scan();
    if (pos < n && text_[pos] == '}') {
        ++pos;
        return true;
    }
    while (true) {
        if (!parse_keyval(pos, node, node, depth)) return false;
        pos = scan_.skip_space(pos);
        if (pos == kScanFailed) return fail_scan();
        if (pos >= n) return fail(pos, "unterminated inline table");
        if (text_[pos] == ',') {
            pos = scan_.skip_space(pos + 1);
            if (pos == kScanFailed) return fail_scan();
            if (pos < n && text_[pos] == '}') {
                ++pos;
                return true;
            }
            continue;
        }
        if (text_[pos] == '}') {
            ++pos;
            return true;
        }
        return fail(pos, "expected ',' or '}' in an inline table");
    }
}

// The last section whose header line lies wholly before pos, as an index into the sections.
std::size_t section_before(const TomlDocument& doc, std::size_t pos) {
    const auto after = std::partition_point(doc.sections.begin(), doc.sections.end(),
                                            [&](std::uint32_t s) { return doc.nodes[s].value_begin <= pos; });
    return static_cast<std::size_t>(after - doc.sections.begin());
}

}  // namespace

std::expected<void, SyntaxError> reindex(TomlDocument& doc, std::size_t unchanged_before) {
    std::size_t start = 0;
    const std::size_t before = unchanged_before > 0 ? section_before(doc, unchanged_before) : 0;
    if (before > 0) {
        const std::uint32_t section = doc.sections[before - 1];
        start = doc.nodes[section].begin;
        doc.rewind_to(before - 1);
    } else {
        doc.clear_index();
    }
    Parser parser(doc);
    if (!parser.run(start, before > 0)) {
        doc.clear_index();
        return std::unexpected(parser.error());
    }
    return {};
}

std::expected<TomlDocument, SyntaxError> parse_toml_document(std::string text) {
    TomlDocument doc;
    doc.text = std::move(text);
    if (auto indexed = reindex(doc); !indexed) return std::unexpected(indexed.error());
    return doc;
}

}  // namespace calvedo::toml

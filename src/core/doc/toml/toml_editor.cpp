#include "core/doc/toml/toml_editor.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "core/doc/toml/toml_parser.hpp"
#include "core/doc/toml/toml_value_writer.hpp"

namespace calvedo::toml {
namespace {

struct Range {
    std::size_t begin;
    std::size_t end;
    bool section = false;
};

TextEdit insertion(std::size_t at, std::string text) {
    return TextEdit{at, at, std::move(text)};
}

// One splice from the first removed byte to the last, keeping what lies between the ranges.
TextEdit removal(std::string_view text, std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    TextEdit edit{ranges.front().begin, ranges.front().begin, {}};
    for (const Range& r : ranges) {
        if (r.begin > edit.end) edit.replacement.append(text.substr(edit.end, r.begin - edit.end));
        edit.end = std::max(edit.end, r.end);
    }
    return edit;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The start of the line that holds pos.
std::size_t line_start(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    const std::size_t nl = text.rfind('\n', pos - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

// The start of the line after the one that holds pos (a value's line: its comment goes with it).
std::size_t after_line(std::string_view text, std::size_t pos) {
    const std::size_t nl = text.find('\n', pos);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// The line that starts at pos holds nothing but blanks.
bool blank_line_at(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (is_blank(text[pos]) || text[pos] == '\r'))
        ++pos;
    return pos == text.size() || text[pos] == '\n';
}

// Past blanks, line breaks and comments, as they may stand between the parts of an inline table.
std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_blank(c) || c == '\n' || c == '\r') {
            ++pos;
        } else if (c == '#') {
            pos = after_line(text, pos);
        } else {
            break;
        }
    }
    return pos;
}

bool comment_line_at(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_blank(text[pos]))
        ++pos;
    return pos < text.size() && text[pos] == '#';
}

// Lines that separate a new block from what stands before pos, which ends a line: nothing at the
// start of the text or after a blank line, else one blank line.
std::string separator_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return "";
    if (text[pos - 1] != '\n') return "\n\n";
    return blank_line_at(text, line_start(text, pos - 1)) ? "" : "\n";
}

class Editor {
  public:
    explicit Editor(const TomlDocument& doc) : doc_(doc), text_(doc.text) {}

    std::expected<TextEdit, std::string> set(const KeyPath& path, const Json& value);
    TextEdit remove(std::uint32_t target);

  private:
    std::expected<TextEdit, std::string> insert(std::uint32_t table, std::span<const std::string> rel,
                                                const Json& value);
    TextEdit insert_line(std::uint32_t section, const std::string& line);
    TextEdit insert_in_inline(std::uint32_t table, const std::string& entry);
    TextEdit insert_section_after(std::uint32_t ancestor, const std::string& header, const std::string& line);
    std::optional<TextEdit> replace_dotted_table(std::uint32_t table, const Json& value);
    std::uint32_t first_dotted_line(std::uint32_t table) const;

    std::vector<std::string> key_texts(std::uint32_t ancestor, std::uint32_t node) const;
    std::vector<std::uint32_t> sections_under(std::uint32_t table) const;
    std::vector<std::uint32_t> inline_items(std::uint32_t table) const;
    void collect(std::uint32_t node, std::vector<Range>& ranges,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>>& inline_removals) const;
    Range section_range(std::uint32_t section) const;
    void inline_ranges(std::uint32_t table, const std::vector<std::uint32_t>& removed,
                       std::vector<Range>& ranges) const;
    std::optional<Range> separator_after_root_entries(std::uint32_t target,
                                                      const std::vector<Range>& ranges) const;

    const Node& node(std::uint32_t id) const { return doc_.nodes[id]; }

    const TomlDocument& doc_;
    std::string_view text_;
};

std::string join_key(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '.';
        out += p;
    }
    return out;
}

Json nest(std::span<const std::string> names, const Json& value) {
    Json result = value;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        Json wrapper = Json::object();
        wrapper[*it] = std::move(result);
        result = std::move(wrapper);
    }
    return result;
}

std::vector<std::string> Editor::key_texts(std::uint32_t ancestor, std::uint32_t id) const {
    std::vector<std::string> parts;
    for (std::uint32_t n = id; n != ancestor && n != kNoNode; n = node(n).parent) {
        const Node& nd = node(n);
        parts.push_back(nd.key_end > nd.key_begin ? std::string(doc_.raw_key(n)) : toml_key(doc_.key(n)));
    }
    std::reverse(parts.begin(), parts.end());
    return parts;
}

std::vector<std::uint32_t> Editor::sections_under(std::uint32_t table) const {
    std::vector<std::uint32_t> found;
    std::vector<std::uint32_t> stack{table};
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        const Node& nd = node(n);
        if (nd.kind != NodeKind::Table && nd.kind != NodeKind::ArrayOfTables) continue;
        if (doc_.is_section(n)) found.push_back(n);
        for (std::uint32_t c = nd.first_child; c != kNoNode; c = node(c).next_sibling)
            stack.push_back(c);
    }
    std::sort(found.begin(), found.end(),
              [&](std::uint32_t a, std::uint32_t b) { return node(a).begin < node(b).begin; });
    return found;
}

std::vector<std::uint32_t> Editor::inline_items(std::uint32_t table) const {
    std::vector<std::uint32_t> items;
    std::vector<std::uint32_t> stack{table};
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        for (std::uint32_t c = node(n).first_child; c != kNoNode; c = node(c).next_sibling) {
            if (node(c).kind == NodeKind::Table) {
                stack.push_back(c);
            } else {
                items.push_back(c);
            }
        }
    }
    std::sort(items.begin(), items.end(),
              [&](std::uint32_t a, std::uint32_t b) { return node(a).begin < node(b).begin; });
    return items;
}

// The comment lines right above a header (no blank line between) introduce it, so text placed before
// the header goes before them. Only called where no value stands before the header, so no line of a
// multi-line string can pass for a comment.
std::size_t comments_above(std::string_view text, std::size_t header) {
    std::size_t p = line_start(text, header);
    while (p > 0) {
        const std::size_t prev = line_start(text, p - 1);
        if (!comment_line_at(text, prev)) break;
        p = prev;
    }
    return p;
}

TextEdit Editor::insert_line(std::uint32_t section, const std::string& line) {
    const Node& s = node(section);
    if (section == kRootNode && s.end == 0) {
        if (!doc_.sections.empty()) {
            const std::size_t at = comments_above(text_, node(doc_.sections.front()).begin);
            return insertion(at, line + "\n\n");
        }
        const std::string lead = !text_.empty() && text_.back() != '\n' ? "\n" : "";
        return insertion(text_.size(), lead + line + "\n");
    }
    std::string indent;
    if (s.last_key != kNoNode) {
        const std::size_t from = line_start(text_, s.last_key);
        indent.assign(text_.substr(from, s.last_key - from));
    }
    const std::string lead = s.end == text_.size() && !text_.empty() && text_.back() != '\n' ? "\n" : "";
    return insertion(s.end, lead + indent + line + "\n");
}

TextEdit Editor::insert_in_inline(std::uint32_t table, const std::string& entry) {
    const Node& t = node(table);
    const std::vector<std::uint32_t> items = inline_items(table);
    if (items.empty()) {
        const std::size_t at = t.value_begin + 1;
        return insertion(at, " " + entry + (text_[at] == '}' ? " " : ""));
    }
    const std::size_t last_end = node(items.back()).end;
    const std::size_t p = skip_space(text_, last_end);
    if (p < text_.size() && text_[p] == ',') return insertion(p + 1, " " + entry);
    return insertion(last_end, ", " + entry);
}

TextEdit Editor::insert_section_after(std::uint32_t ancestor, const std::string& header,
                                      const std::string& line) {
    const std::string block = "[" + header + "]\n" + line + "\n";
    std::size_t at = text_.size();
    if (ancestor != kRootNode) {
        const std::vector<std::uint32_t> sections = sections_under(ancestor);
        if (!sections.empty()) {
            at = 0;
            for (const std::uint32_t s : sections)
                at = std::max<std::size_t>(at, node(s).end);
        }
    }
    if (at == text_.size()) {
        std::string lead;
        if (!text_.empty()) {
            if (text_.back() != '\n') lead = "\n";
            if (!lead.empty() || !text_.ends_with("\n\n")) lead += "\n";
            if (text_ == "\n") lead.clear();
        }
        return insertion(at, lead + block);
    }
    const std::string trail = blank_line_at(text_, at) ? "" : "\n";
    return insertion(at, separator_before(text_, at) + block + trail);
}

std::expected<TextEdit, std::string> Editor::insert(std::uint32_t table, std::span<const std::string> rel,
                                                    const Json& value) {
    const Node& t = node(table);
    std::uint32_t inline_host = kNoNode;
    if (t.kind == NodeKind::InlineTable) {
        inline_host = table;
    } else if ((t.flags & kDotted) && node(t.host).kind == NodeKind::InlineTable) {
        inline_host = t.host;
    }
    if (inline_host != kNoNode) {
        std::vector<std::string> key = key_texts(inline_host, table);
        key.push_back(toml_key(rel.front()));
        return insert_in_inline(inline_host,
                                join_key(key) + " = " + json_to_toml_value(nest(rel.subspan(1), value)));
    }
    const std::string value_text = json_to_toml_value(value);
    if (t.flags & kDotted) {
        std::vector<std::string> key = key_texts(t.host, table);
        for (const std::string& name : rel)
            key.push_back(toml_key(name));
        return insert_line(t.host, join_key(key) + " = " + value_text);
    }
    const std::string line = toml_key(rel.back()) + " = " + value_text;
    if (rel.size() == 1 && (t.flags & kExplicit)) return insert_line(table, line);
    // The table has no section of its own yet (only sub-tables, or nothing at all).
    std::vector<std::string> header = key_texts(kRootNode, table);
    for (const std::string& name : rel.first(rel.size() - 1))
        header.push_back(toml_key(name));
    return insert_section_after(table, join_key(header), line);
}

std::expected<TextEdit, std::string> Editor::set(const KeyPath& path, const Json& value) {
    if (path.empty()) return std::unexpected(std::string());
    std::uint32_t table = kRootNode;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const std::uint32_t child = doc_.find_child(table, path[i]);
        if (child == kNoNode) return insert(table, std::span<const std::string>(path).subspan(i), value);
        if (node(child).kind != NodeKind::Table && node(child).kind != NodeKind::InlineTable) {
            return std::unexpected(path[i]);
        }
        table = child;
    }
    const std::uint32_t target = doc_.find_child(table, path.back());
    if (target == kNoNode) return insert(table, std::span<const std::string>(path).last(1), value);
    const Node& t = node(target);
    if (t.kind == NodeKind::Value || t.kind == NodeKind::InlineTable) {
        return TextEdit{t.value_begin, t.end, json_to_toml_value(value)};
    }
    if (auto edit = replace_dotted_table(target, value)) return *edit;
    // A table or an array of tables gives way to the value: its sections go, and the key comes back
    // as a new entry of its parent.
    std::string text(text_);
    apply_edit(text, remove(target));
    auto without = parse_toml_document(std::move(text));
    if (!without) return std::unexpected(path.back());
    auto edit = Editor(*without).set(path, value);
    if (!edit) return edit;
    apply_edit(without->text, *edit);
    return TextEdit{0, text_.size(), std::move(without->text)};
}

// The entry of a dotted table, or of a table under it, that stands first in its host's text.
std::uint32_t Editor::first_dotted_line(std::uint32_t table) const {
    std::uint32_t first = kNoNode;
    for (std::uint32_t c = node(table).first_child; c != kNoNode; c = node(c).next_sibling) {
        const Node& n = node(c);
        std::uint32_t candidate = kNoNode;
        if (n.kind == NodeKind::Value || n.kind == NodeKind::InlineTable) {
            candidate = c;
        } else if (n.kind == NodeKind::Table && (n.flags & kDotted) && !(n.flags & kExplicit)) {
            candidate = first_dotted_line(c);
        }
        if (candidate != kNoNode && node(candidate).host == node(table).host &&
            (first == kNoNode || node(candidate).begin < node(first).begin))
            first = candidate;
    }
    return first;
}

// A table written as dotted lines (`a.b = 1`) that becomes a plain value keeps its place: the value takes
// the line of its first entry, written with the same key text, and the table's other lines go. None where
// the table is not such a table, so the caller moves the key instead.
std::optional<TextEdit> Editor::replace_dotted_table(std::uint32_t table, const Json& value) {
    const Node& t = node(table);
    if (t.kind != NodeKind::Table || !(t.flags & kDotted) || (t.flags & kExplicit) || t.host == kNoNode ||
        node(t.host).kind != NodeKind::Table)
        return std::nullopt;
    const std::uint32_t first = first_dotted_line(table);
    if (first == kNoNode) return std::nullopt;
    const Node& f = node(first);
    const std::size_t at = line_start(text_, f.begin);
    // The key as first written must stand on that line, ahead of its value.
    if (t.key_begin < f.begin || t.key_end > f.value_begin) return std::nullopt;
    TextEdit edit = remove(table);
    if (edit.begin != at) return std::nullopt;
    const std::string line =
        std::string(text_.substr(at, t.key_end - at)) + " = " + json_to_toml_value(value) + "\n";
    edit.replacement.insert(0, line);
    return edit;
}

Range Editor::section_range(std::uint32_t section) const {
    const Node& s = node(section);
    std::size_t begin = line_start(text_, s.begin);
    std::size_t end = s.end;
    // Blank lines that led into the section go with it, so no gap doubles up where it was.
    while (begin > 0) {
        const std::size_t prev = line_start(text_, begin - 1);
        if (!blank_line_at(text_, prev)) break;
        begin = prev;
    }
    return Range{begin, end, true};
}

void Editor::collect(std::uint32_t id, std::vector<Range>& ranges,
                     std::vector<std::pair<std::uint32_t, std::uint32_t>>& inline_removals) const {
    const Node& n = node(id);
    switch (n.kind) {
        case NodeKind::Value:
        case NodeKind::InlineTable:
            if (node(n.host).kind == NodeKind::InlineTable) {
                inline_removals.emplace_back(n.host, id);
            } else {
                ranges.push_back(Range{line_start(text_, n.begin), after_line(text_, n.end)});
            }
            return;
        case NodeKind::Table:
            if (doc_.is_section(id)) ranges.push_back(section_range(id));
            [[fallthrough]];
        case NodeKind::ArrayOfTables:
            for (std::uint32_t c = n.first_child; c != kNoNode; c = node(c).next_sibling) {
                collect(c, ranges, inline_removals);
            }
            return;
    }
}

void Editor::inline_ranges(std::uint32_t table, const std::vector<std::uint32_t>& removed,
                           std::vector<Range>& ranges) const {
    const std::vector<std::uint32_t> items = inline_items(table);
    std::vector<bool> gone(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        gone[i] = std::find(removed.begin(), removed.end(), items[i]) != removed.end();
    }
    if (std::all_of(gone.begin(), gone.end(), [](bool g) { return g; })) {
        const Node& t = node(table);
        const std::string_view inside = text_.substr(t.value_begin + 1, t.end - t.value_begin - 2);
        if (inside.find('#') == std::string_view::npos) {
            ranges.push_back(Range{t.value_begin + 1u, t.end - 1u});
        } else {
            // Comments inside stay; so must no comma be left without an entry before it.
            ranges.push_back(Range{node(items.front()).begin, node(items.back()).end});
            const std::size_t comma = skip_space(text_, node(items.back()).end);
            if (comma < text_.size() && text_[comma] == ',') ranges.push_back(Range{comma, comma + 1});
        }
        return;
    }
    for (std::size_t i = 0; i < items.size();) {
        if (!gone[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < items.size() && gone[j + 1])
            ++j;
        if (j + 1 < items.size()) {
            ranges.push_back(Range{node(items[i]).begin, node(items[j + 1]).begin});
        } else {
            ranges.push_back(Range{node(items[i - 1]).end, node(items[j]).end});
        }
        i = j + 1;
    }
}

// A root without key/values gets its first one above the first header, followed by a blank line
// (insert_line); when the last of the root's key/value lines goes, that blank line goes with it, or every
// connect and restore would leave one more above the header.
std::optional<Range> Editor::separator_after_root_entries(std::uint32_t target,
                                                          const std::vector<Range>& ranges) const {
    const Node& t = node(target);
    if ((t.kind != NodeKind::Value && t.kind != NodeKind::InlineTable) || t.host != kRootNode)
        return std::nullopt;
    std::size_t root_lines_end = 0;
    for (const Node& n : doc_.nodes) {
        if (n.host != kRootNode || (n.kind != NodeKind::Value && n.kind != NodeKind::InlineTable)) continue;
        const bool removed = std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
            return r.begin <= n.begin && n.end <= r.end;
        });
        if (!removed) return std::nullopt;
        root_lines_end = std::max<std::size_t>(root_lines_end, after_line(text_, n.end));
    }
    if (root_lines_end >= text_.size() || !blank_line_at(text_, root_lines_end)) return std::nullopt;
    const std::size_t next = after_line(text_, root_lines_end);
    if (next >= text_.size() || blank_line_at(text_, next)) return std::nullopt;
    return Range{root_lines_end, next};
}

TextEdit Editor::remove(std::uint32_t target) {
    std::vector<Range> ranges;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inline_removals;
    collect(target, ranges, inline_removals);
    const bool from_top =
        std::any_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.section && r.begin == 0; });
    std::sort(inline_removals.begin(), inline_removals.end());
    for (std::size_t i = 0; i < inline_removals.size();) {
        const std::uint32_t host = inline_removals[i].first;
        std::vector<std::uint32_t> removed;
        for (; i < inline_removals.size() && inline_removals[i].first == host; ++i) {
            removed.push_back(inline_removals[i].second);
        }
        inline_ranges(host, removed, ranges);
    }
    if (const auto gap = separator_after_root_entries(target, ranges)) ranges.push_back(*gap);
    TextEdit edit = removal(text_, std::move(ranges));
    if (from_top) {
        // With the text's first section gone, the blank lines that separated it from the rest would
        // now open the text.
        std::size_t k = 0;
        while (k < edit.replacement.size() && blank_line_at(edit.replacement, k)) {
            k = after_line(edit.replacement, k);
        }
        edit.replacement.erase(0, k);
        while (edit.replacement.empty() && edit.end < text_.size() && blank_line_at(text_, edit.end)) {
            edit.end = after_line(text_, edit.end);
        }
    }
    return edit;
}

}  // namespace

void apply_edit(std::string& text, const TextEdit& edit) {
    text.replace(edit.begin, edit.end - edit.begin, edit.replacement);
}

std::expected<TextEdit, std::string> edit_for_set(const TomlDocument& doc, const KeyPath& path,
                                                  const Json& value) {
    return Editor(doc).set(path, value);
}

std::optional<TextEdit> edit_for_remove(const TomlDocument& doc, const KeyPath& path) {
    if (path.empty()) return std::nullopt;
    std::uint32_t table = kRootNode;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        table = doc.find_child(table, path[i]);
        if (table == kNoNode) return std::nullopt;
        const NodeKind kind = doc.nodes[table].kind;
        if (kind != NodeKind::Table && kind != NodeKind::InlineTable) return std::nullopt;
    }
    const std::uint32_t target = doc.find_child(table, path.back());
    if (target == kNoNode) return std::nullopt;
    return Editor(doc).remove(target);
}

}  // namespace calvedo::toml

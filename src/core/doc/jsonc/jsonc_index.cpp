#include "core/doc/jsonc/jsonc_index.hpp"

#include <algorithm>
#include <limits>

#include "core/doc/jsonc/jsonc_decode.hpp"
#include "core/doc/jsonc/jsonc_lexer.hpp"

namespace calvedo::jsonc {
namespace {

enum class Expect : std::uint8_t {
    RootValue,
    Value,
    NameOrClose,  // after "{" or a comma in an object: a trailing comma is allowed
    CommaOrBrace,
    ValueOrClose,  // after "[" or a comma in an array
    CommaOrBracket,
    Nothing,  // after the root value
};

// The parse keeps its own stack of open objects, arrays and members instead of recursing, so that the depth
// of the text can never reach the depth of the machine stack.
class Parser {
  public:
    // `depth` levels are open around what is parsed (a fragment inside a larger text).
    Parser(std::string_view text, std::vector<Node>& nodes, std::size_t depth = 0)
        : text_(text), nodes_(nodes), depth_(depth) {
        nodes_.clear();
        open_.reserve(32);
    }

    // The whole text: at most one value, with nothing but blanks and comments around it.
    std::expected<void, SyntaxError> run() { return run(0, Expect::RootValue, false); }

    // One value, or one member, that begins at `pos`; whatever follows it is not read.
    std::expected<void, SyntaxError> run_fragment(std::size_t pos, bool member) {
        return run(pos, member ? Expect::NameOrClose : Expect::Value, true);
    }

  private:
    std::expected<void, SyntaxError> run(std::size_t pos, Expect expect, bool fragment) {
        LexError error;
        const std::size_t size = text_.size();
        for (bool started = false;; started = true) {
            if (fragment && started && open_.empty()) return {};
            pos = skip_trivia(text_, pos, error);
            if (pos == kLexFailed) return fail(error);
            if (pos >= size) {
                if (expect == Expect::RootValue || expect == Expect::Nothing) return {};
                return fail({size, "unexpected end of text"});
            }
            const char c = text_[pos];
            switch (expect) {
                case Expect::Nothing:
                    return fail({pos, "unexpected text after the root value"});
                case Expect::CommaOrBrace:
                    if (c == ',') {
                        ++pos;
                        expect = Expect::NameOrClose;
                    } else if (c == '}') {
                        pos = close(pos, expect);
                    } else {
                        return fail({pos, "expected a comma or a closing brace"});
                    }
                    continue;
                case Expect::CommaOrBracket:
                    if (c == ',') {
                        ++pos;
                        expect = Expect::ValueOrClose;
                    } else if (c == ']') {
                        pos = close(pos, expect);
                    } else {
                        return fail({pos, "expected a comma or a closing bracket"});
                    }
                    continue;
                case Expect::NameOrClose:
                    if (c == '}') {
                        pos = close(pos, expect);
                        continue;
                    }
                    if (c != '"') return fail({pos, "expected a member name in double quotes"});
                    pos = member(pos, error);
                    if (pos == kLexFailed) return fail(error);
                    expect = Expect::Value;
                    continue;
                case Expect::ValueOrClose:
                    if (c == ']') {
                        pos = close(pos, expect);
                        continue;
                    }
                    break;
                case Expect::RootValue:
                case Expect::Value:
                    break;
            }
            pos = value(pos, expect, error);
            if (pos == kLexFailed) return fail(error);
        }
    }

    static std::unexpected<SyntaxError> fail(const LexError& error) {
        return std::unexpected(SyntaxError{error.offset, error.message});
    }

    std::uint32_t add(NodeKind kind, std::size_t begin, std::size_t end, bool escaped = false) {
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        Node node;
        node.begin = static_cast<std::uint32_t>(begin);
        node.end = static_cast<std::uint32_t>(end);
        node.next = index + 1;
        node.kind = kind;
        node.escaped = escaped;
        nodes_.push_back(node);
        return index;
    }

    bool open(std::size_t pos, LexError& error) {
        if (depth_ + open_.size() >= kMaxDepth) {
            error = {pos, "nesting deeper than 512 levels"};
            return false;
        }
        return true;
    }

    // A member name and its colon; the member stays open until its value is complete.
    std::size_t member(std::size_t pos, LexError& error) {
        if (!open(pos, error)) return kLexFailed;
        bool escaped = false;
        const std::size_t name_end = scan_string(text_, pos, escaped, error);
        if (name_end == kLexFailed) return kLexFailed;
        const std::uint32_t index = add(NodeKind::Member, pos, name_end, escaped);
        nodes_[index].key_end = static_cast<std::uint32_t>(name_end);
        open_.push_back(index);
        const std::size_t colon = skip_trivia(text_, name_end, error);
        if (colon == kLexFailed) return kLexFailed;
        if (colon >= text_.size() || text_[colon] != ':') {
            error = {colon, "expected a colon"};
            return kLexFailed;
        }
        return colon + 1;
    }

    std::size_t value(std::size_t pos, Expect& expect, LexError& error) {
        const char c = text_[pos];
        if (c == '{' || c == '[') {
            if (!open(pos, error)) return kLexFailed;
            open_.push_back(add(c == '{' ? NodeKind::Object : NodeKind::Array, pos, pos + 1));
            expect = c == '{' ? Expect::NameOrClose : Expect::ValueOrClose;
            return pos + 1;
        }
        std::size_t end = kLexFailed;
        if (c == '"') {
            bool escaped = false;
            end = scan_string(text_, pos, escaped, error);
            if (end != kLexFailed) add(NodeKind::String, pos, end, escaped);
        } else if (c == '-' || is_digit(c)) {
            end = scan_number(text_, pos, error);
            if (end != kLexFailed) add(NodeKind::Number, pos, end);
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            Word word = Word::Null;
            end = scan_word(text_, pos, word, error);
            if (end != kLexFailed) {
                add(word == Word::True    ? NodeKind::True
                    : word == Word::False ? NodeKind::False
                                          : NodeKind::Null,
                    pos, end);
            }
        } else {
            error = {pos, "unexpected character"};
        }
        if (end != kLexFailed) complete(end, expect);
        return end;
    }

    std::size_t close(std::size_t pos, Expect& expect) {
        Node& node = nodes_[open_.back()];
        node.end = static_cast<std::uint32_t>(pos + 1);
        node.next = static_cast<std::uint32_t>(nodes_.size());
        open_.pop_back();
        complete(pos + 1, expect);
        return pos + 1;
    }

    // A value ended at `end`: it completes the member that holds it, if any.
    void complete(std::size_t end, Expect& expect) {
        if (open_.empty()) {
            expect = Expect::Nothing;
            return;
        }
        Node& parent = nodes_[open_.back()];
        if (parent.kind == NodeKind::Array) {
            expect = Expect::CommaOrBracket;
            return;
        }
        parent.end = static_cast<std::uint32_t>(end);
        parent.next = static_cast<std::uint32_t>(nodes_.size());
        open_.pop_back();
        expect = Expect::CommaOrBrace;
    }

    std::string_view text_;
    std::vector<Node>& nodes_;
    std::size_t depth_;
    std::vector<std::uint32_t> open_;
};

std::expected<void, SyntaxError> parse_nodes(std::string_view text, std::vector<Node>& nodes) {
    // Offsets are kept in 32 bits; a configuration file anywhere near 4 GiB is not one this program edits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(SyntaxError{0, "text too large"});
    }
    return Parser(text, nodes).run();
}

}  // namespace

std::expected<JsoncIndex, SyntaxError> build_index(std::string text) {
    JsoncIndex index;
    // Most texts hold fewer nodes than a quarter of their bytes; pages of the reserve never written are
    // never touched, and the vector then grows no more than once.
    index.nodes.reserve(text.size() / 4 + 16);
    auto parsed = parse_nodes(text, index.nodes);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    index.text = std::move(text);
    return index;
}

bool JsoncIndex::apply(const Change& change) {
    const std::vector<TextEdit>& edits = change.edits;
    const NodeChange& node_change = change.nodes;
    std::string edited = apply_edits(text, edits);
    if (edited.size() >= std::numeric_limits<std::uint32_t>::max()) return false;

    // What the edit wrote is parsed on its own, where it now stands; the rest of the text is known good.
    std::vector<Node> written;
    if (node_change.written != NodeChange::Written::Nothing) {
        std::size_t pos = edits[node_change.edit].begin + node_change.edit_offset;
        for (std::size_t i = 0; i < node_change.edit; ++i)
            pos = pos + edits[i].text.size() - (edits[i].end - edits[i].begin);
        Parser parser(edited, written, node_change.depth);
        if (!parser.run_fragment(pos, node_change.written == NodeChange::Written::Member)) return false;
    } else if (node_change.reread) {
        // Every edit of a removal lies inside the object's braces.
        const Node& object = nodes[*node_change.reread];
        std::vector<Node> reread;
        Parser parser(edited, reread, node_change.depth);
        const auto expected_end = static_cast<std::int64_t>(object.end) +
                                  static_cast<std::int64_t>(edited.size()) -
                                  static_cast<std::int64_t>(text.size());
        if (!parser.run_fragment(object.begin, false) || reread.empty() ||
            static_cast<std::int64_t>(reread.front().end) != expected_end)
            return false;
    }

    // Offsets move by the edits before them: an insertion at a node's first byte goes before the node, one at
    // the offset just past it goes after it.
    std::vector<std::int64_t> moved{0};
    for (const TextEdit& edit : edits) {
        moved.push_back(moved.back() + static_cast<std::int64_t>(edit.text.size()) -
                        static_cast<std::int64_t>(edit.end - edit.begin));
    }
    const auto map_begin = [&](std::uint32_t offset) {
        const auto before =
            std::ranges::upper_bound(edits, std::size_t{offset}, {}, &TextEdit::end) - edits.begin();
        return static_cast<std::uint32_t>(offset + moved[static_cast<std::size_t>(before)]);
    };
    const auto map_end = [&](std::uint32_t offset) {
        const auto before =
            std::ranges::lower_bound(edits, std::size_t{offset}, {}, &TextEdit::begin) - edits.begin();
        return static_cast<std::uint32_t>(offset + moved[static_cast<std::size_t>(before)]);
    };
    const std::size_t first_edit = edits.empty() ? text.size() : edits.front().begin;
    const std::size_t last_edit = edits.empty() ? text.size() : edits.back().end;
    const auto shift = [&](Node& node) {
        if (node.end <= first_edit) return;
        if (node.begin >= last_edit) {
            node.begin = static_cast<std::uint32_t>(node.begin + moved.back());
            node.end = static_cast<std::uint32_t>(node.end + moved.back());
            if (node.kind == NodeKind::Member)
                node.key_end = static_cast<std::uint32_t>(node.key_end + moved.back());
            return;
        }
        node.begin = map_begin(node.begin);
        node.end = map_end(node.end);
        if (node.kind == NodeKind::Member) node.key_end = map_end(node.key_end);
    };

    const std::uint32_t first = node_change.first;
    const std::uint32_t last = node_change.last;
    const auto grown = static_cast<std::int64_t>(written.size()) - static_cast<std::int64_t>(last - first);
    for (std::uint32_t i = 0; i < first; ++i) {
        Node& node = nodes[i];
        // The nodes that hold the change: with nodes inserted between two, those whose text holds the
        // insertion point.
        const bool holds =
            node.next > first || (node.next == first && first == last && node.end > node_change.at);
        if (holds) node.next = static_cast<std::uint32_t>(node.next + grown);
        shift(node);
    }
    for (std::size_t i = last; i < nodes.size(); ++i) {
        nodes[i].next = static_cast<std::uint32_t>(nodes[i].next + grown);
        shift(nodes[i]);
    }
    for (Node& node : written)
        node.next += first;

    if (grown > 0) {
        nodes.insert(nodes.begin() + last, static_cast<std::size_t>(grown), Node{});
    } else if (grown < 0) {
        nodes.erase(nodes.begin() + first + static_cast<std::ptrdiff_t>(written.size()),
                    nodes.begin() + last);
    }
    std::ranges::copy(written, nodes.begin() + first);
    text = std::move(edited);
    return true;
}

std::vector<std::uint32_t> JsoncIndex::members(std::uint32_t object) const {
    std::vector<std::uint32_t> result;
    for (std::uint32_t child = object + 1; child < nodes[object].next; child = nodes[child].next) {
        result.push_back(child);
    }
    return result;
}

bool JsoncIndex::name_equals(std::uint32_t member, std::string_view name) const {
    const Node& node = nodes[member];
    const std::string_view quoted(text.data() + node.begin, node.key_end - node.begin);
    if (!node.escaped) return quoted.substr(1, quoted.size() - 2) == name;
    return decode_string(quoted) == name;
}

std::optional<std::uint32_t> JsoncIndex::find_member(std::uint32_t object, std::string_view name) const {
    std::optional<std::uint32_t> found;
    for (std::uint32_t child = object + 1; child < nodes[object].next; child = nodes[child].next) {
        if (name_equals(child, name)) found = child;
    }
    return found;
}

}  // namespace calvedo::jsonc

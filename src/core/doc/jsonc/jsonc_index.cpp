#include "core/doc/jsonc/jsonc_index.hpp"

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
    explicit Parser(std::string_view text) : text_(text) {
        nodes_.reserve(text.size() / 24 + 16);
        open_.reserve(32);
    }

    std::expected<std::vector<Node>, SyntaxError> run() {
        LexError error;
        std::size_t pos = 0;
        Expect expect = Expect::RootValue;
        const std::size_t size = text_.size();
        for (;;) {
            pos = skip_trivia(text_, pos, error);
            if (pos == kLexFailed) return fail(error);
            if (pos >= size) {
                if (expect == Expect::RootValue || expect == Expect::Nothing) return std::move(nodes_);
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

  private:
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
        if (open_.size() >= kMaxDepth) {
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
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> open_;
};

}  // namespace

std::expected<JsoncIndex, SyntaxError> build_index(std::string text) {
    // Offsets are kept in 32 bits; a configuration file anywhere near 4 GiB is not one this program edits.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(SyntaxError{0, "text too large"});
    }
    auto nodes = Parser(text).run();
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    JsoncIndex index;
    index.text = std::move(text);
    index.nodes = std::move(*nodes);
    return index;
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

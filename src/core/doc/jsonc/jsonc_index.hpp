#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/doc/jsonc/jsonc_splice.hpp"
#include "core/doc/syntax_error.hpp"

namespace calvedo::jsonc {

// Objects, arrays and members each count as one level.
inline constexpr std::size_t kMaxDepth = 512;

enum class NodeKind : std::uint8_t { Object, Array, Member, String, Number, True, False, Null };

// One value or member of the text, in document order (a parent before its children). Everything between
// nodes (blanks, comments, commas, colons) is left in the text and found again by scanning when an edit
// needs it, which keeps the parse to one pass that allocates little.
struct Node {
    std::uint32_t begin = 0;    // first byte; a member begins with its name
    std::uint32_t end = 0;      // one past the last byte; a member ends with its value
    std::uint32_t next = 0;     // the next sibling's index, one past this node's descendants
    std::uint32_t key_end = 0;  // a member: one past its name's closing quote
    NodeKind kind = NodeKind::Null;
    bool escaped = false;  // a string or a member name holds a backslash escape
};

// How a change moves the nodes: those in [first, last) give way to the nodes of the one value or member that
// the change writes; every other node keeps its place, its offsets moved by the text edits before it.
struct NodeChange {
    enum class Written : std::uint8_t { Nothing, Value, Member };
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    Written written = Written::Nothing;
    std::size_t edit = 0;         // the text edit that writes it
    std::size_t edit_offset = 0;  // where it begins in that edit's text
    std::size_t depth = 0;        // the levels open around it
    std::size_t at = 0;  // with nothing in [first, last): the offset of the insertion in the old text
    // A removal: the object that held the member, which must still read as one object afterwards (a
    // removal can break what stands around it, as a line comment that loses its line break).
    std::optional<std::uint32_t> reread;
};

struct Change {
    std::vector<TextEdit> edits;  // in text order
    NodeChange nodes;
};

// The text and its nodes; nodes[0] is the root value when there is one. A member's value is the node right
// after it.
struct JsoncIndex {
    std::string text;
    std::vector<Node> nodes;

    bool has_root() const { return !nodes.empty(); }
    bool root_is_object() const { return has_root() && nodes[0].kind == NodeKind::Object; }

    // The last member of `object` named `name` (peers keep the last of duplicate names).
    std::optional<std::uint32_t> find_member(std::uint32_t object, std::string_view name) const;

    // The members of `object` in text order.
    std::vector<std::uint32_t> members(std::uint32_t object) const;

    bool name_equals(std::uint32_t member, std::string_view name) const;

    // Makes the change to the text and brings the nodes along without parsing the text again; false, and
    // nothing changed, when what the change wrote does not parse.
    bool apply(const Change& change);
};

std::expected<JsoncIndex, SyntaxError> build_index(std::string text);

}  // namespace calvedo::jsonc

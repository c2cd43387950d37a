#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvedo::toml {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRootNode = 0;

enum class NodeKind : std::uint8_t {
    Table,  // the root, a [header] table, a table implied by a header path, a table made by dotted keys
    ArrayOfTables,  // [[header]]; its children are the element tables, in order
    Value,          // a key/value whose value is not an inline table
    InlineTable,    // a key/value whose value is an inline table, or an inline table inside an array
};

enum class ValueKind : std::uint8_t {
    None,
    String,
    Integer,
    Float,
    Boolean,
    OffsetDateTime,
    LocalDateTime,
    LocalDate,
    LocalTime,
    Array,
    InlineTable,
};

enum NodeFlag : std::uint8_t {
    kExplicit = 1,  // the root, a table with its own [header], an element of an array of tables
    kDotted = 2,    // created by a dotted key; its lines live in the text of its host
};

// One table, entry or value of the document. Positions are byte offsets into the document's text, so a
// document can be copied and moved without fixing anything up.
struct Node {
    std::uint32_t parent = kNoNode;
    std::uint32_t first_child = kNoNode;
    std::uint32_t last_child = kNoNode;
    std::uint32_t next_sibling = kNoNode;
    std::uint32_t child_count = 0;
    // The decoded name: a slice of the text, or of the key pool when escapes had to be decoded.
    std::uint32_t key_offset = 0;
    std::uint32_t key_length = 0;
    // The key part as first written (quotes included); empty for the root and array elements.
    std::uint32_t key_begin = 0;
    std::uint32_t key_end = 0;
    // Key/values and dotted tables: the section table or inline table whose text holds their lines.
    std::uint32_t host = kNoNode;
    // Key/values: the first byte of the whole (dotted) key. Sections: the '[' of the header.
    std::uint32_t begin = 0;
    // Key/values: the first byte of the value. Sections: the end of the header line.
    std::uint32_t value_begin = 0;
    // Key/values: the end of the value. Sections: the end of the last key/value line (or of the header
    // line), which is where the section's own entries stop and the next section's comments may begin.
    std::uint32_t end = 0;
    // Sections: the key of the last key/value line, whose indentation a new line copies.
    std::uint32_t last_key = kNoNode;
    // Sections: how many nodes existed before the header was read, where indexing can resume.
    std::uint32_t nodes_before = 0;
    NodeKind kind = NodeKind::Table;
    ValueKind value_kind = ValueKind::None;
    std::uint8_t flags = 0;
    bool key_in_pool = false;
};

// The parsed text together with an index of its logical structure. The text is the only content:
// rendering is the text itself, and an edit is a splice of the text after which the index is built
// again from the last section header before the splice.
class TomlDocument {
  public:
    std::string text;
    std::vector<Node> nodes;
    std::string key_pool;
    // The sections (tables with a header, elements of arrays of tables) in text order.
    std::vector<std::uint32_t> sections;
    // Tables that a header or dotted keys defined after they had been implied, in text order: what
    // has to be undone to index again from some header on.
    std::vector<std::uint32_t> promoted;

    std::string_view key(std::uint32_t node) const {
        const Node& n = nodes[node];
        return n.key_in_pool ? std::string_view(key_pool).substr(n.key_offset, n.key_length)
                             : std::string_view(text).substr(n.key_offset, n.key_length);
    }
    std::string_view raw_key(std::uint32_t node) const {
        const Node& n = nodes[node];
        return std::string_view(text).substr(n.key_begin, n.key_end - n.key_begin);
    }

    // The entry of that name in a table or inline table, or kNoNode.
    std::uint32_t find_child(std::uint32_t parent, std::string_view name) const;
    // Appends a named entry to a table or inline table.
    void add_child(std::uint32_t parent, std::uint32_t child);
    // Appends an element table to an array of tables (elements have no name).
    void add_element(std::uint32_t array, std::uint32_t element);

    // Forgets every node but keeps the memory, for indexing the text again.
    void clear_index();
    // Drops the section at that index in sections, and everything read from its header on, so that
    // indexing can resume at the header.
    void rewind_to(std::size_t section_index);

    bool is_section(std::uint32_t node) const {
        return nodes[node].kind == NodeKind::Table && (nodes[node].flags & kExplicit) && node != kRootNode;
    }

  private:
    // Entries of small tables are found by walking the list; a table that grows past this many entries
    // gets its entries into the hash, so a table with thousands of keys stays linear to build.
    static constexpr std::uint32_t kListLimit = 8;

    struct Slot {
        std::uint32_t hash;
        std::uint32_t node;
    };
    std::vector<Slot> slots_;
    std::uint32_t used_ = 0;

    static std::uint32_t hash_of(std::uint32_t parent, std::string_view name);
    void hash_insert(std::uint32_t node);
    void grow();
};

}  // namespace calvedo::toml

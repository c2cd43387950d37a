#include "core/doc/toml/toml_document.hpp"

#include <algorithm>

namespace calvedo::toml {

std::uint32_t TomlDocument::hash_of(std::uint32_t parent, std::string_view name) {
    // FNV-1a: keys are short, so a byte loop is as fast as anything fancier.
    std::uint32_t h = 2166136261u ^ (parent * 0x9E3779B1u);
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

void TomlDocument::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{0, kNoNode});
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    for (const Slot& s : old) {
        if (s.node == kNoNode) continue;
        std::uint32_t i = s.hash & mask;
        while (slots_[i].node != kNoNode)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void TomlDocument::hash_insert(std::uint32_t node) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    const std::uint32_t h = hash_of(nodes[node].parent, key(node));
    std::uint32_t i = h & mask;
    while (slots_[i].node != kNoNode)
        i = (i + 1) & mask;
    slots_[i] = Slot{h, node};
    ++used_;
}

void TomlDocument::clear_index() {
    nodes.clear();
    key_pool.clear();
    sections.clear();
    promoted.clear();
    std::fill(slots_.begin(), slots_.end(), Slot{0, kNoNode});
    used_ = 0;
}

void TomlDocument::rewind_to(std::size_t section_index) {
    const Node& section = nodes[sections[section_index]];
    const std::uint32_t start = section.begin;
    const std::uint32_t count = section.nodes_before;
    sections.resize(section_index);
    while (!promoted.empty() && nodes[promoted.back()].begin >= start) {
        Node& n = nodes[promoted.back()];
        promoted.pop_back();
        n.flags = 0;
        n.host = kNoNode;
        n.begin = n.value_begin = n.end = 0;
        n.last_key = kNoNode;
    }
    // Later nodes were appended to the lists of earlier tables: cut each such list back. Ids grow
    // along a list, so the kept children are a prefix of it.
    for (std::uint32_t c = count; c < nodes.size(); ++c) {
        const std::uint32_t p = nodes[c].parent;
        if (p >= count || nodes[p].last_child < count) continue;
        std::uint32_t last = kNoNode;
        std::uint32_t kept = 0;
        for (std::uint32_t k = nodes[p].first_child; k != kNoNode && k < count; k = nodes[k].next_sibling) {
            last = k;
            ++kept;
        }
        if (last == kNoNode) {
            nodes[p].first_child = kNoNode;
        } else {
            nodes[last].next_sibling = kNoNode;
        }
        nodes[p].last_child = last;
        nodes[p].child_count = kept;
    }
    nodes.resize(count);
    // Keep the hash entries of kept children whose table still has enough entries to be hashed.
    std::vector<Slot> kept;
    for (const Slot& s : slots_) {
        if (s.node < count && nodes[nodes[s.node].parent].child_count > kListLimit) kept.push_back(s);
    }
    std::fill(slots_.begin(), slots_.end(), Slot{0, kNoNode});
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    for (const Slot& s : kept) {
        std::uint32_t i = s.hash & mask;
        while (slots_[i].node != kNoNode)
            i = (i + 1) & mask;
        slots_[i] = s;
    }
    used_ = static_cast<std::uint32_t>(kept.size());
}

std::uint32_t TomlDocument::find_child(std::uint32_t parent, std::string_view name) const {
    const Node& p = nodes[parent];
    if (p.child_count <= kListLimit) {
        for (std::uint32_t c = p.first_child; c != kNoNode; c = nodes[c].next_sibling) {
            if (nodes[c].key_length == name.size() && key(c) == name) return c;
        }
        return kNoNode;
    }
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    const std::uint32_t h = hash_of(parent, name);
    for (std::uint32_t i = h & mask; slots_[i].node != kNoNode; i = (i + 1) & mask) {
        const std::uint32_t c = slots_[i].node;
        if (slots_[i].hash == h && nodes[c].parent == parent && key(c) == name) return c;
    }
    return kNoNode;
}

void TomlDocument::add_child(std::uint32_t parent, std::uint32_t child) {
    add_element(parent, child);
    const std::uint32_t count = nodes[parent].child_count;
    if (count == kListLimit + 1) {
        for (std::uint32_t c = nodes[parent].first_child; c != kNoNode; c = nodes[c].next_sibling)
            hash_insert(c);
    } else if (count > kListLimit + 1) {
        hash_insert(child);
    }
}

void TomlDocument::add_element(std::uint32_t array, std::uint32_t element) {
    Node& p = nodes[array];
    nodes[element].parent = array;
    if (p.last_child == kNoNode) {
        p.first_child = element;
    } else {
        nodes[p.last_child].next_sibling = element;
    }
    p.last_child = element;
    ++p.child_count;
}

}  // namespace calvedo::toml

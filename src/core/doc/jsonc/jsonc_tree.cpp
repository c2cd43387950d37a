#include "core/doc/jsonc/jsonc_tree.hpp"

#include <utility>

#include "core/doc/jsonc/jsonc_decode.hpp"
#include "core/doc/jsonc/jsonc_editor.hpp"
#include "core/doc/jsonc/jsonc_indent.hpp"
#include "core/doc/jsonc/jsonc_index.hpp"
#include "core/doc/jsonc/jsonc_writer.hpp"

namespace calvedo {

struct JsoncTree::Impl {
    jsonc::JsoncIndex index;
};

namespace {

using jsonc::JsoncIndex;
using jsonc::NodeKind;

// The first key from `first` on whose member would sit deeper than the parse reads (so the new text would
// not read back): the root object is level 1, each key adds its member and every key but the last the object
// that holds the next one; the last key adds what its value holds.
std::optional<std::size_t> too_deep(const KeyPath& path, std::size_t first, const Json& value) {
    for (std::size_t i = first; i < path.size(); ++i) {
        const std::size_t member_level = 2 * i + 2;
        const std::size_t below = i + 1 < path.size() ? 1 : jsonc::value_depth(value);
        if (member_level + below > jsonc::kMaxDepth) return i;
    }
    return std::nullopt;
}

// Removes the members at `places` in one splice of the text, which is then indexed anew; false, and nothing
// changed, when even bare removals would not read. Removals only delete text, so where two of them meet (two
// copies of a name side by side) the two deletions become one.
bool remove_many(JsoncIndex& index, std::uint32_t object, const std::vector<std::uint32_t>& members,
                 const std::vector<std::size_t>& places, std::size_t depth) {
    for (const auto make : {&jsonc::remove_change, &jsonc::bare_remove_change}) {
        std::vector<jsonc::TextEdit> edits;
        bool deletions_in_order = true;
        for (const std::size_t place : places) {
            for (auto& edit : make(index, object, members, place, depth).edits) {
                deletions_in_order = deletions_in_order && edit.text.empty() &&
                                     (edits.empty() || edits.back().begin <= edit.begin);
                if (!edits.empty() && edit.begin <= edits.back().end) {
                    edits.back().end = std::max(edits.back().end, edit.end);
                } else {
                    edits.push_back(std::move(edit));
                }
            }
        }
        if (!deletions_in_order) continue;
        auto rebuilt = jsonc::build_index(jsonc::apply_edits(index.text, edits));
        if (!rebuilt) continue;
        index = std::move(*rebuilt);
        return true;
    }
    return false;
}

}  // namespace

JsoncTree::JsoncTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JsoncTree::JsoncTree(JsoncTree&&) noexcept = default;
JsoncTree& JsoncTree::operator=(JsoncTree&&) noexcept = default;
JsoncTree::JsoncTree(const JsoncTree& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
JsoncTree& JsoncTree::operator=(const JsoncTree& other) {
    if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}
JsoncTree::~JsoncTree() = default;

std::expected<JsoncTree, SyntaxError> JsoncTree::parse(std::string_view text) {
    auto index = jsonc::build_index(std::string(text));
    if (!index) return std::unexpected(std::move(index.error()));
    return JsoncTree(std::make_unique<Impl>(Impl{std::move(*index)}));
}

std::string JsoncTree::render() const {
    return impl_->index.text;
}

bool JsoncTree::root_is_object() const {
    return impl_->index.root_is_object();
}

bool JsoncTree::root_is_empty_object() const {
    return impl_->index.root_is_object() && impl_->index.members(0).empty();
}

std::optional<Json> JsoncTree::get(const KeyPath& path) const {
    const JsoncIndex& index = impl_->index;
    if (path.empty() || !index.root_is_object()) return std::nullopt;
    std::uint32_t object = 0;
    for (std::size_t i = 0;; ++i) {
        const auto member = index.find_member(object, path[i]);
        if (!member) return std::nullopt;
        if (i + 1 == path.size()) return jsonc::decode_node(index, *member + 1);
        object = *member + 1;
        if (index.nodes[object].kind != NodeKind::Object) return std::nullopt;
    }
}

std::expected<void, std::string> JsoncTree::set(const KeyPath& path, const Json& value) {
    JsoncIndex& index = impl_->index;
    if (path.empty()) return std::unexpected(std::string());
    if (!index.root_is_object()) return std::unexpected(std::string("root"));

    std::uint32_t object = 0;
    std::size_t i = 0;
    for (; i < path.size(); ++i) {
        const auto member = index.find_member(object, path[i]);
        if (!member) break;
        if (i + 1 == path.size()) {
            if (too_deep(path, i, value)) return std::unexpected(path[i]);
            const bool nested = (value.is_object() || value.is_array()) && !value.empty();
            const std::string unit = nested ? jsonc::detect_indent_unit(index.text) : std::string();
            // The value sits inside the root object and a member and an object for every key before it.
            if (!index.apply(jsonc::replace_change(index, *member, value, unit, 2 * i + 2))) {
                return std::unexpected(path[i]);
            }
            return {};
        }
        object = *member + 1;
        if (index.nodes[object].kind != NodeKind::Object) return std::unexpected(path[i]);
    }

    if (const auto deep = too_deep(path, i, value)) return std::unexpected(path[*deep]);
    // The missing keys become one new member whose value already holds the rest of the path.
    Json nested = value;
    for (std::size_t k = path.size() - 1; k > i; --k) {
        Json parent = Json::object();
        parent[path[k]] = std::move(nested);
        nested = std::move(parent);
    }

    const std::string unit = jsonc::detect_indent_unit(index.text);
    const std::size_t depth = 2 * i + 1;
    if (!jsonc::on_one_line(index, object)) {
        if (!index.apply(jsonc::append_change(index, object, path[i], nested, unit, depth))) {
            return std::unexpected(path[i]);
        }
        return {};
    }
    // Laying out changes only blanks, so every node keeps its number and `object` names the same object.
    JsoncIndex original = index;
    if (!index.apply(jsonc::layout_change(index, object, unit)) ||
        !index.apply(jsonc::append_change(index, object, path[i], nested, unit, depth))) {
        index = std::move(original);
        return std::unexpected(path[i]);
    }
    return {};
}

void JsoncTree::remove(const KeyPath& path) {
    if (path.empty() || !impl_->index.root_is_object()) return;
    JsoncIndex& index = impl_->index;
    // The object holding the last key sits inside the root object and a member and an object for every
    // key before it.
    const std::size_t depth = 2 * (path.size() - 1);
    // Every member of that name goes, so that no earlier duplicate surfaces as the value afterwards.
    for (;;) {
        std::uint32_t object = 0;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const auto member = index.find_member(object, path[i]);
            if (!member || index.nodes[*member + 1].kind != NodeKind::Object) return;
            object = *member + 1;
        }
        const std::vector<std::uint32_t> members = index.members(object);
        std::vector<std::size_t> places;
        for (std::size_t place = 0; place < members.size(); ++place)
            if (index.name_equals(members[place], path.back())) places.push_back(place);
        if (places.empty()) return;
        // Of copies side by side, all but the last go first, each with the comma after it: the last of a run
        // may need the comma before it, which the copy before it takes. What is left is copies apart from
        // each other, which go in a second pass: a name repeated all through a huge object costs two passes,
        // not one per copy.
        std::vector<std::size_t> run_heads;
        for (std::size_t i = 0; i + 1 < places.size(); ++i)
            if (places[i] + 1 == places[i + 1]) run_heads.push_back(places[i]);
        if (!run_heads.empty()) places = std::move(run_heads);
        if (places.size() == 1) {
            if (!index.apply(jsonc::remove_change(index, object, members, places[0], depth)) &&
                !index.apply(jsonc::bare_remove_change(index, object, members, places[0], depth)))
                return;
            continue;
        }
        if (!remove_many(index, object, members, places, depth)) return;
    }
}

}  // namespace calvedo

#include "core/doc/toml/toml_tree.hpp"

#include "core/doc/toml/toml_document.hpp"
#include "core/doc/toml/toml_editor.hpp"
#include "core/doc/toml/toml_parser.hpp"
#include "core/doc/toml/toml_value_decoder.hpp"

namespace calvedo {

struct TomlTree::Impl {
    toml::TomlDocument doc;

    // The splice is made in the text itself and the index rebuilt from the section before it; should
    // the result ever fail to parse, the splice is undone and the document is what it was.
    bool apply(const toml::TextEdit& edit) {
        const std::string replaced = doc.text.substr(edit.begin, edit.end - edit.begin);
        toml::apply_edit(doc.text, edit);
        if (toml::reindex(doc, edit.begin)) return true;
        toml::apply_edit(doc.text,
                         toml::TextEdit{edit.begin, edit.begin + edit.replacement.size(), replaced});
        (void)toml::reindex(doc);
        return false;
    }
};

TomlTree::TomlTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TomlTree::TomlTree(TomlTree&&) noexcept = default;
TomlTree& TomlTree::operator=(TomlTree&&) noexcept = default;
TomlTree::TomlTree(const TomlTree& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
TomlTree& TomlTree::operator=(const TomlTree& other) {
    if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}
TomlTree::~TomlTree() = default;

std::expected<TomlTree, SyntaxError> TomlTree::parse(std::string_view text) {
    auto doc = toml::parse_toml_document(std::string(text));
    if (!doc) return std::unexpected(doc.error());
    return TomlTree(std::make_unique<Impl>(Impl{std::move(*doc)}));
}

std::string TomlTree::render() const {
    return impl_->doc.text;
}

std::optional<Json> TomlTree::get(const KeyPath& path) const {
    if (path.empty()) return std::nullopt;
    const toml::TomlDocument& doc = impl_->doc;
    std::uint32_t node = toml::kRootNode;
    for (const std::string& name : path) {
        const toml::NodeKind kind = doc.nodes[node].kind;
        if (kind != toml::NodeKind::Table && kind != toml::NodeKind::InlineTable) return std::nullopt;
        node = doc.find_child(node, name);
        if (node == toml::kNoNode) return std::nullopt;
    }
    return toml::toml_to_json(doc, node);
}

Json TomlTree::to_json() const {
    return toml::toml_to_json(impl_->doc, toml::kRootNode);
}

std::expected<void, std::string> TomlTree::set(const KeyPath& path, const Json& value) {
    auto edit = toml::edit_for_set(impl_->doc, path, value);
    if (!edit) return std::unexpected(edit.error());
    if (!impl_->apply(*edit)) return std::unexpected(path.back());
    return {};
}

void TomlTree::remove(const KeyPath& path) {
    if (auto edit = toml::edit_for_remove(impl_->doc, path)) impl_->apply(*edit);
}

}  // namespace calvedo

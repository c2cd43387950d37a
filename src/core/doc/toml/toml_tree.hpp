#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/doc/syntax_error.hpp"

namespace calvedo {

// A format-preserving TOML 1.1.0 document: every byte that no edit touched renders as it was read.
// What it writes itself is TOML 1.0 syntax, since the tools' own readers are 1.0.
// The text given to parse is valid UTF-8 with LF line breaks (the document layer folds CR LF first).
class TomlTree {
  public:
    static std::expected<TomlTree, SyntaxError> parse(std::string_view text);

    TomlTree(TomlTree&&) noexcept;
    TomlTree& operator=(TomlTree&&) noexcept;
    TomlTree(const TomlTree&);
    TomlTree& operator=(const TomlTree&);
    ~TomlTree();

    std::string render() const;

    // The item at the key path converted with toml_to_json; none when missing.
    std::optional<Json> get(const KeyPath& path) const;

    // The whole document converted with toml_to_json.
    Json to_json() const;

    // Missing parents become implicit standard tables (inline tables inside an inline table); a replaced
    // value keeps its key, position and decoration; a new entry comes last in its table (a new root key goes
    // before the first table header, never into the last table). On failure: the name of the key whose item
    // is not a table, and the tree unchanged.
    std::expected<void, std::string> set(const KeyPath& path, const Json& value);

    // Removes the entry; a missing path changes nothing; emptied parents stay.
    void remove(const KeyPath& path);

  private:
    struct Impl;
    explicit TomlTree(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace calvedo

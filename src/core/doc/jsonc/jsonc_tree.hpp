#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/doc/syntax_error.hpp"

namespace calvedo {

// A JSON-with-comments text that keeps every token (white space, comments, commas) so that rendering an
// unchanged tree gives back the exact text, and an edit changes only the bytes it must.
// The text given to parse is valid UTF-8 with LF line breaks (the document layer folds CR LF first).
class JsoncTree {
  public:
    static std::expected<JsoncTree, SyntaxError> parse(std::string_view text);

    JsoncTree(JsoncTree&&) noexcept;
    JsoncTree& operator=(JsoncTree&&) noexcept;
    JsoncTree(const JsoncTree&);
    JsoncTree& operator=(const JsoncTree&);
    ~JsoncTree();

    // The whole text, every token in order.
    std::string render() const;

    // The text holds a root value and it is an object.
    bool root_is_object() const;

    // The root is an object without members (a restore then knows a file it created holds nothing more).
    bool root_is_empty_object() const;

    // The value at the key path (objects only; arrays are never entered), decoded; none when missing.
    // With duplicate member names the last occurrence counts, as every peer reader takes the last.
    std::optional<Json> get(const KeyPath& path) const;

    // Creates missing parent objects, replaces an existing value in place or appends a new member last in
    // its object (laid out one member per line). On failure: the name of the key at which the change could
    // not be made ("root" without a root object), and the tree unchanged.
    std::expected<void, std::string> set(const KeyPath& path, const Json& value);

    // Removes the member with its separating comma; a missing path changes nothing. With duplicate member
    // names every occurrence goes, so that get finds none afterwards.
    void remove(const KeyPath& path);

  private:
    struct Impl;
    explicit JsoncTree(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The JSON text of a new value as the editor writes it (an integer in decimal, a floating-point number in
// the shortest round-trip form with 1.0 for one, strings escaped, arrays and objects in order).
std::string json_to_tree_value(const Json& value);

}  // namespace calvedo

#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/doc/toml/toml_document.hpp"

namespace calvedo::toml {

// Edits are planned as splices of the document's text; the caller parses the result again.
//
// Where a new entry goes:
// - into a table with its own section (the root included): a line after the section's last
//   key/value line, so comments and blank lines that lead into the next section stay with it; a root
//   without key/values takes the line before the first header and the comments directly above it
//   (at the end of the text the key would land in the last table);
// - into a table made by dotted keys: a dotted key line in the section that holds those keys;
// - into an inline table (or a dotted table inside one): after its last entry, on the same line;
//   missing parents become nested inline tables;
// - into a table without a section (one that only sub-table headers implied, or one that does not
//   exist yet): a new section for the table that directly holds the key, with no header for mere
//   parents, placed after the last section of the nearest existing table's sub-tree (so the new entry
//   comes last in document order), or at the end of the text when that table is the root.
// The text of the edited value, and of new keys, is written in TOML 1.0 syntax.

// Every edit is one splice: the bytes [begin, end) of the text give way to the replacement.
struct TextEdit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string replacement;
};

void apply_edit(std::string& text, const TextEdit& edit);

// The splice that sets the value, or the name of the key whose item is not a table.
std::expected<TextEdit, std::string> edit_for_set(const TomlDocument& doc, const KeyPath& path,
                                                  const Json& value);

// The splice that removes the entry (the whole line of a key/value, the sections of a table, an inline
// table's entry with its comma); none when the path names nothing.
std::optional<TextEdit> edit_for_remove(const TomlDocument& doc, const KeyPath& path);

}  // namespace calvedo::toml

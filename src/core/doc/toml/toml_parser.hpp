#pragma once

#include <expected>
#include <string>

#include "core/doc/syntax_error.hpp"
#include "core/doc/toml/toml_document.hpp"

namespace calvedo::toml {

// Checks the text against TOML 1.1.0 and indexes its tables, entries and values by byte offsets.
// A refused text gives the offset where the error begins.
std::expected<TomlDocument, SyntaxError> parse_toml_document(std::string text);

// Indexes the document's text again after it was changed in place. The old index's memory is
// reused, so an edit of a large text costs no more than a parse. On failure the index is empty.
std::expected<void, SyntaxError> reindex(TomlDocument& doc);

}  // namespace calvedo::toml

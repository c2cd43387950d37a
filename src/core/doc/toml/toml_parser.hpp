#pragma once

#include <expected>
#include <string>

#include "core/doc/syntax_error.hpp"
#include "core/doc/toml/toml_document.hpp"

namespace calvedo::toml {

// Checks the text against TOML 1.1.0 and indexes its tables, entries and values by byte offsets.
// A refused text gives the offset where the error begins.
std::expected<TomlDocument, SyntaxError> parse_toml_document(std::string text);

// Indexes the document's text again after it was changed in place, where the text before
// unchanged_before is what the index was built from. Indexing resumes at the last section header
// before that point, so an edit costs a parse of the rest of the text only. On failure the index is
// empty.
std::expected<void, SyntaxError> reindex(TomlDocument& doc, std::size_t unchanged_before = 0);

}  // namespace calvedo::toml

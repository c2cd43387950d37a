#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/engine/record.hpp"

namespace calvedo {

// The record file's text: the JSON library's two-blank pretty form, members in a fixed order, no final line
// break. None when a path or a text is not valid UTF-8, or when the text would not read back as this record
// (a recorded value too deeply nested, a number beyond the double range).
std::optional<std::string> record_to_text(const Record& record);

// Strict: one JSON value of the record's shape; a repeated member, a value of the wrong type, an unknown
// format word or nesting deeper than 128 levels makes it no record. Members of other names are ignored.
std::optional<Record> record_from_text(std::string_view text);

}  // namespace calvedo

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/doc/toml/toml_document.hpp"

namespace calvedo::toml {

// Turns one decoded scalar into the JSON that callers see. The default gives the plain form; a caller
// that must tell the TOML types apart (1 and 1.0, a date-time and a string) passes its own.
using ScalarToJson = Json (*)(ValueKind kind, std::string_view written, Json plain);

Json plain_scalar(ValueKind kind, std::string_view written, Json plain);

// A string's content with its escapes decoded (the text between the quotes of a basic string).
void append_unescaped(std::string& out, std::string_view content);

// A date-time as RFC 3339 writes it: "T" between date and time, upper-case "Z", and seconds even
// where the TOML 1.1 text left them out.
std::string normalized_date_time(ValueKind kind, std::string_view written);

// The item of a parsed document as JSON: tables and inline tables as objects in document order, an
// array of tables as an array of objects, strings, integers and booleans as themselves, floats as
// floats except nan and the infinities (null), date-times as their normalized text.
Json toml_to_json(const TomlDocument& doc, std::uint32_t node, ScalarToJson scalar = plain_scalar);

// The same for one TOML value written as text (for example `[1, nan]` or `1979-05-27 07:32Z`); none
// when the text is not exactly one valid value.
std::optional<Json> toml_to_json(std::string_view value_text);

}  // namespace calvedo::toml

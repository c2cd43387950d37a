#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/diag/compiled_pattern.hpp"

namespace calvedo {

class HomePattern;

// No value, and no whole line with its newline, grows past this many bytes in the log.
inline constexpr std::size_t kLogCapBytes = 524'288;

// One field value as it may reach the disk, before quoting: the model, payload, home, secret and blank
// rules and the length cap, in this order. The result is valid UTF-8.
std::string redact_value(std::string_view event, std::string_view key, std::string_view value,
                         const HomePattern* home, MatchScratch& scratch);
std::string redact_value(std::string_view event, std::string_view key, std::string_view value,
                         const HomePattern* home);

// Appends a redacted value as it follows "key=": unchanged, or in quoted form when it is empty or holds a
// blank or a double quote.
void append_log_value(std::string& out, std::string_view value);

}  // namespace calvedo

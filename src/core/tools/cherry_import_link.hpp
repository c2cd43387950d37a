#pragma once

#include <string>
#include <string_view>

#include "core/brand.hpp"

namespace calvedo {

// Cherry Studio's provider-import link carrying the service address and the key. The link holds the key in
// the clear: it goes to the link's handler and nowhere else (never a log line, a report or a browser).
std::string cherry_import_link(const Brand& brand, std::string_view origin, std::string_view key);

// The three Base64 characters that mean something in a query ("+", "/", "=") percent-escaped; any other
// character as it is.
std::string escape_base64_char(char c);

}  // namespace calvedo

#pragma once

#include <string>

namespace calvedo {

// Hands an address to the program the desktop has registered for its scheme, started directly (never through
// a shell and never through a generic "open" helper, which would give an address whose scheme has no handler
// to a web browser). Only http, https, mailto, tel and Cherry Studio's scheme are handed on. True when a
// handler was found and started.
bool open_with_default_handler(const std::string& url);

// The address's scheme in lower case when it is one of those handed on; empty otherwise.
std::string openable_scheme(const std::string& url);

}  // namespace calvedo

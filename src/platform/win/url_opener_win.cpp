/*
 * Opens an address through the shell, but only when openable_scheme finds a scheme in it.
 */
#include "platform/url_opener.hpp"
#include "platform/win/shell_open.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

bool open_with_default_handler(const std::string& url) {
    if (openable_scheme(url).empty()) return false;
    return win::shell_open(win::wide(url)) == 0;
}

}  // namespace calvedo

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// UTF-8 inside the program, UTF-16 at the Windows interfaces. The lenient pair never fails: an ill-formed
// byte or a lone surrogate becomes U+FFFD, as names shown to the user are. Secrets use the strict reader,
// where a damaged text must not pass for another one.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);
std::optional<std::string> strict_utf8_from_utf16(std::u16string_view text);

}  // namespace calvedo

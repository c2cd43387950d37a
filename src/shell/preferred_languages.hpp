#pragma once

#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace calvedo {

// The user's languages as language tags ("pt-BR"), most preferred first, read from the locale settings as
// gettext reads them: LANGUAGE (a colon-separated list) unless the locale is C, then the first set of
// LC_ALL, LC_MESSAGES and LANG. Encodings and modifiers are dropped; C and POSIX name no language.
std::vector<std::string> preferred_languages(const EnvMap& env);

}  // namespace calvedo

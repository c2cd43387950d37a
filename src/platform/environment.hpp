#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// A snapshot of the process environment; start-up reads it once, and tests pass their own.
using EnvMap = std::map<std::string, std::string, std::less<>>;

EnvMap read_process_environment();

std::optional<std::string> env_value(const EnvMap& env, std::string_view name);

// The user's profile folder, without a final separator. Linux: HOME when it is absolute, else the password
// database's entry for this user. Windows: the known folder of the account's profile; the environment
// plays no part.
std::optional<std::string> profile_folder(const EnvMap& env);

}  // namespace calvedo

#include "platform/environment.hpp"

namespace calvedo {

std::optional<std::string> env_value(const EnvMap& env, std::string_view name) {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
}

}  // namespace calvedo

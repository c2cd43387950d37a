#pragma once

#include <memory>
#include <string_view>

namespace calvedo {

enum class RegistryRoot { local_machine, current_user };

// Read-only access to the Windows registry, as far as the managed-policy test needs it.
class Registry {
  public:
    virtual ~Registry() = default;
    // Opens the key for reading and asks it for its first value: true when one is there, and true too when
    // that question fails on a key that opened (a policy key we cannot read is still a policy). A key that
    // cannot be opened, or holds no values, gives false.
    virtual bool key_has_value(RegistryRoot root, std::string_view subkey) const = 0;
};

// The platform's registry. Linux has none, so no key is ever found there.
std::shared_ptr<const Registry> system_registry();

}  // namespace calvedo

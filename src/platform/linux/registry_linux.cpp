#include "platform/registry.hpp"

namespace calvedo {

namespace {

class NoRegistry : public Registry {
  public:
    bool key_has_value(RegistryRoot, std::string_view) const override { return false; }
};

}  // namespace

std::shared_ptr<const Registry> system_registry() {
    static const auto registry = std::make_shared<NoRegistry>();
    return registry;
}

}  // namespace calvedo

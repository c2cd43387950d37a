#include <windows.h>

#include <string>

#include "platform/registry.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

namespace {

class WindowsRegistry : public Registry {
  public:
    bool key_has_value(RegistryRoot root, std::string_view subkey) const override {
        HKEY base = root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY key = nullptr;
        if (RegOpenKeyExW(base, win::wide(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        // Only whether a first value exists matters, so its data is not fetched. Any failure but "no more
        // items" counts as a policy, since an administrator's key we cannot read is still the
        // administrator's.
        std::wstring name(16384, L'\0');  // the longest value name the registry allows, and its end
        DWORD name_length = static_cast<DWORD>(name.size());
        const LSTATUS status =
            RegEnumValueW(key, 0, name.data(), &name_length, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        return status != ERROR_NO_MORE_ITEMS;
    }
};

}  // namespace

std::shared_ptr<const Registry> system_registry() {
    static const auto registry = std::make_shared<WindowsRegistry>();
    return registry;
}

}  // namespace calvedo

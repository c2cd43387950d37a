#include "app/commands/commands.hpp"
#include "core/keys/key_rules.hpp"
#include "core/product_constants.hpp"
#include "core/state/app.hpp"

namespace calvedo {

CommandResult boot_command(App& app) {
    auto stored = read_api_key(app.key_cache, *app.credentials);
    Json info = Json::object();
    // The key itself never leaves this command; the page only ever sees the mask.
    if (stored && *stored)
        info["key"] = mask_key(**stored, key_prefix());
    else
        info["key"] = nullptr;
    info["keychainError"] = !stored.has_value();
    info["os"] = kBootOsWord;
    info["version"] = kAppVersion;
    info["origin"] = app.origin;
    info["brand"] = app.brand->id;
    info["brandName"] = app.brand->name;
    return info;
}

}  // namespace calvedo

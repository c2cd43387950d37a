#include "app/commands/commands.hpp"
#include "core/links/page_links.hpp"
#include "core/state/app.hpp"

namespace calvedo {

CommandResult open_command(App& app, const std::string& page, const std::string& lang) {
    // The update page comes from the rules, whose download addresses the update check has already held to
    // the service's own https hosts; every other address is fixed in the program.
    auto address = page_address(page, lang, *app.brand, docs_site(), rules_snapshot(app));
    // A page with no browser to show it is nothing the user can act on here; the answer stays null.
    if (address && app.shell != nullptr) (void)app.shell->open_url(*address);
    return Json(nullptr);
}

}  // namespace calvedo

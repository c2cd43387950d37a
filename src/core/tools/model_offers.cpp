#include "core/tools/model_offers.hpp"

#include "app/app.hpp"
#include "core/tools/model_family.hpp"

namespace calvedo {

std::vector<std::string> models_for_tool(const App& app, std::string_view tool) {
    // The two locks are taken one after the other, never together.
    std::vector<std::string> cached = app.model_cache.get();
    Rules rules = rules_snapshot(app);
    auto hidden = rules.hidden.find(std::string(tool));
    static const std::vector<std::string> kNone;
    return offered_models(cached, hidden == rules.hidden.end() ? kNone : hidden->second);
}

}  // namespace calvedo

#include "core/tools/model_offers.hpp"

#include "core/state/app.hpp"
#include "core/tools/model_family.hpp"

namespace calvedo {

std::vector<std::string> models_for_tool(const std::vector<std::string>& ids, const Rules& rules,
                                         std::string_view tool) {
    static const std::vector<std::string> kNone;
    auto hidden = rules.hidden.find(std::string(tool));
    return offered_models(ids, hidden == rules.hidden.end() ? kNone : hidden->second);
}

std::vector<std::string> models_for_tool(const App& app, std::string_view tool) {
    // The two locks are taken one after the other, never together.
    std::vector<std::string> cached = app.model_cache.get();
    return models_for_tool(cached, rules_snapshot(app), tool);
}

}  // namespace calvedo

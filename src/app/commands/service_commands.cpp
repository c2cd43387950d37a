#include "app/commands/commands.hpp"
#include "core/api/service_calls.hpp"
#include "core/state/app.hpp"
#include "core/tools/model_offers.hpp"
#include "core/tools/tool_table.hpp"

namespace calvedo {

namespace {

// The stored key, or the problem that ends a command needing one.
std::expected<std::string, Problem> stored_key(App& app) {
    auto stored = read_api_key(app.key_cache, *app.credentials);
    if (!stored) return std::unexpected(Problem::keychain());
    if (!*stored) return std::unexpected(Problem::no_key());
    return **stored;
}

}  // namespace

CommandResult models_command(App& app) {
    auto key = stored_key(app);
    if (!key) return reject_with(key.error());
    auto ids = list_models(app, *key);
    if (!ids) return reject_with(Problem::api(ids.error()));
    app.model_cache.set(*ids);

    Rules rules = rules_snapshot(app);
    Json answer = Json::object();
    for (auto tool : kWritableToolIds) {
        // Offered from this command's own list rather than the cache, which a models command running at the
        // same time may already have replaced: the answer always describes one list.
        auto offered = models_for_tool(*ids, rules, tool);
        Json choice = Json::object();
        choice["models"] = offered;
        Json chosen = nullptr;
        if (auto defaults = rules.defaults.find(std::string(tool)); defaults != rules.defaults.end()) {
            for (const auto& preferred : defaults->second) {
                if (std::find(offered.begin(), offered.end(), preferred) != offered.end()) {
                    chosen = preferred;
                    break;
                }
            }
        }
        if (chosen.is_null() && !offered.empty()) chosen = offered.front();
        choice["default"] = std::move(chosen);
        answer[std::string(tool)] = std::move(choice);
    }
    return answer;
}

CommandResult balance_command(App& app) {
    auto key = stored_key(app);
    if (!key) return reject_with(key.error());
    auto subscription = get_json(app, "/v1/dashboard/billing/subscription", *key);
    if (!subscription) return reject_with(Problem::api(subscription.error()));
    auto usage = get_json(app, "/v1/dashboard/billing/usage", *key);
    if (!usage) return reject_with(Problem::api(usage.error()));

    auto number = [](const Json& object, const char* member) -> std::optional<double> {
        if (!object.is_object() || !object.contains(member) || !object[member].is_number())
            return std::nullopt;
        return object[member].get<double>();
    };
    auto limit = number(*subscription, "hard_limit_usd");
    auto used = number(*usage, "total_usage");
    if (!limit || !used) return reject_with(Problem::api(FailKind::busy));
    Json balance = Json::object();
    // The usage is counted in hundredths. A true division keeps 0 and 35 at -0.35, where multiplying by 0.01
    // would give -0.35000000000000003.
    balance["amount"] = *limit + (*used / -100.0);
    const Json& currency = subscription->is_object() && subscription->contains("currency")
                               ? (*subscription)["currency"]
                               : Json();
    balance["currency"] = currency.is_string() ? currency.get<std::string>() : std::string();
    return balance;
}

}  // namespace calvedo

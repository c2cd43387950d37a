#include "core/api/rules_fetch.hpp"

#include "core/api/rules_document.hpp"
#include "core/state/app.hpp"

namespace calvedo {

namespace {

std::optional<Rules> download_rules(const App& app) {
    HttpRequest request{"GET", app.origin + "/desktop/desktop-rules.json", {}, "", std::chrono::seconds(15)};
    auto answer = app.http->send(request);
    if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
    auto rules = read_rules_document(answer->body, default_rules(*app.brand));
    if (!rules || !download_urls_allowed(*rules, app.brand->domain)) return std::nullopt;
    return rules;
}

}  // namespace

bool fetch_rules(App& app) {
    auto rules = download_rules(app);
    if (!rules) {
        log_event(*app.logger, LogLevel::error, "rules_fetch", {{"result", "failed"}});
        return false;
    }
    app.rules.set(std::move(*rules));
    log_event(*app.logger, LogLevel::info, "rules_fetch", {{"result", "ok"}});
    return true;
}

}  // namespace calvedo

/*
 * Answers questions about the shared App for its callers; the version gate judges kAppVersion
 * against a copy of the rules, so the rules lock is free while versions are compared.
 */
#include "core/state/app.hpp"

#include "core/product_constants.hpp"

namespace calvedo {

Rules rules_snapshot(const App& app) {
    return app.rules.get();
}

std::expected<void, Problem> check_min_version(const App& app) {
    if (!version_allowed(rules_snapshot(app), kAppVersion)) return std::unexpected(Problem::blocked());
    return {};
}

std::string display_path(const App& app, std::string_view path) {
    return display_path_text(path, DisplayRoots{app.local_app_data, app.app_data, app.home}, app.path_style);
}

}  // namespace calvedo

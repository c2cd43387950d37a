/*
 * Derives folder paths from environment variables, falling back to the profile folder; it only
 * computes names and creates nothing itself.
 */
#include "shell/shell_folders.hpp"

#include "app/folders.hpp"
#include "core/brand.hpp"

namespace calvedo {

namespace {

std::optional<std::string> absolute_variable(const EnvMap& env, const char* name) {
    auto value = env_value(env, name);
    // A relative value counts as unset, so the callers' fallbacks apply.
    if (!value || !value->starts_with('/')) return std::nullopt;
    // Callers append "/" and a name, so "/data//" becomes "/data"; the size check keeps the root
    // "/" from becoming empty.
    while (value->size() > 1 && value->ends_with('/'))
        value->pop_back();
    return value;
}

}  // namespace

std::optional<std::string> instance_lock_folder(const EnvMap& env) {
    if (auto runtime = absolute_variable(env, "XDG_RUNTIME_DIR")) return runtime;
    auto home = profile_folder(env);
    if (!home) return std::nullopt;
    const Folders folders = resolve_folders(env, *home, compiled_brand().product_name, PathStyle::posix,
                                            [](std::string_view) { return std::vector<std::string>{}; });
    return folders.data_dir;
}

std::optional<WebViewFolders> web_view_folders(const EnvMap& env, const std::string& identifier) {
    auto home = profile_folder(env);
    // The profile folder is required even when both XDG variables are set, since the fallbacks
    // below are built from it in any case.
    if (!home) return std::nullopt;
    const std::string data = absolute_variable(env, "XDG_DATA_HOME").value_or(*home + "/.local/share");
    const std::string cache = absolute_variable(env, "XDG_CACHE_HOME").value_or(*home + "/.cache");
    return WebViewFolders{data + "/" + identifier, cache + "/" + identifier};
}

}  // namespace calvedo

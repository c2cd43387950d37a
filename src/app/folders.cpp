#include "app/folders.hpp"

namespace calvedo {

namespace {

std::optional<std::string> absolute_env(const EnvMap& env, std::string_view name, PathStyle style) {
    auto value = env_value(env, name);
    if (!value || value->empty() || !is_absolute_path(*value, style)) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> build_search_dirs(const EnvMap& env, const std::string& home,
                                           const std::string& app_data, const std::string& local_app_data,
                                           PathStyle style, const DirLister& list) {
    std::vector<std::string> dirs;
    if (auto path = env_value(env, "PATH")) dirs = split_path_list(*path, style);
    for (const char* rel : {".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".opencode/bin",
                            ".claude/local", ".cargo/bin", ".local/share/pnpm", "Library/pnpm", "scoop/shims",
                            ".yarn/bin", ".local/share/mise/shims", ".asdf/shims"})
        dirs.push_back(join_path(home, rel, style));
    dirs.push_back(join_path(app_data, "npm", style));
    dirs.push_back(join_path(local_app_data, "pnpm", style));
    dirs.push_back(join_path(local_app_data, "Microsoft/WinGet/Links", style));
    for (const auto& entry : list(join_path(home, ".nvm/versions/node", style)))
        dirs.push_back(join_path(entry, "bin", style));
    for (const auto& entry : list(join_path(home, ".local/share/fnm/node-versions", style)))
        dirs.push_back(join_path(entry, "installation/bin", style));
    // nvm-windows keeps one folder per Node version directly in its root; they are searched as folders.
    const char separator = style == PathStyle::windows ? '\\' : '/';
    for (const auto& entry : list(join_path(app_data, "nvm", style)))
        dirs.push_back(entry.empty() || is_separator(entry.back(), style) ? entry : entry + separator);
    return dirs;
}

Folders resolve_folders(const EnvMap& env, std::string home, std::string_view product_name, PathStyle style,
                        const DirLister& list) {
    Folders f;
    f.home = std::move(home);
    if (style == PathStyle::windows) {
        const std::string fallback = join_path(f.home, "Library/Application Support", style);
        f.app_data = absolute_env(env, "APPDATA", style).value_or(fallback);
        f.local_app_data = absolute_env(env, "LOCALAPPDATA", style).value_or(fallback);
    } else {
        f.app_data =
            absolute_env(env, "XDG_CONFIG_HOME", style).value_or(join_path(f.home, ".config", style));
        f.local_app_data =
            absolute_env(env, "XDG_DATA_HOME", style).value_or(join_path(f.home, ".local/share", style));
    }
    f.search_dirs = build_search_dirs(env, f.home, f.app_data, f.local_app_data, style, list);
    f.app_roots = {f.local_app_data, join_path(f.local_app_data, "Programs", style),
                   join_path(f.local_app_data, "Packages", style)};
    f.claude_config_dir = absolute_env(env, "CLAUDE_CONFIG_DIR", style);
    f.codex_home = absolute_env(env, "CODEX_HOME", style);
    f.xdg_config_home = absolute_env(env, "XDG_CONFIG_HOME", style);
    f.claude_user_data_dir = absolute_env(env, "CLAUDE_USER_DATA_DIR", style);
    f.kimi_code_home = absolute_env(env, "KIMI_CODE_HOME", style);
    f.dsh_home = absolute_env(env, "DSH_HOME", style);
    f.data_dir = join_path(f.local_app_data, product_name, style);
    return f;
}

}  // namespace calvedo

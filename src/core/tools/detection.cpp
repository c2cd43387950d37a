#include "core/tools/detection.hpp"

#include <algorithm>

#include "core/doc/document.hpp"
#include "core/state/app.hpp"
#include "platform/dir_listing.hpp"
#include "platform/file_kind.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {

namespace {

// Every failure of these queries counts as "not there".
bool exists_any(const std::string& path) {
    return file_info(path).kind != FileKind::missing;
}

bool is_regular(const std::string& path, bool need_exec) {
    const FileInfo info = file_info(path);
    return info.kind == FileKind::regular && (!need_exec || info.executable);
}

bool is_folder(const std::string& path) {
    return file_info(path).kind == FileKind::folder;
}

std::string_view last_component(std::string_view path, PathStyle style) {
    auto pos = path.size();
    while (pos > 0 && !is_separator(path[pos - 1], style))
        --pos;
    return path.substr(pos);
}

std::string join(const App& app, std::string_view folder, std::string_view rel) {
    return join_path(folder, rel, app.path_style);
}

// Whether the policy file, read as JSON, has a value at any of the paths (tried in order). The file is read
// once for all of them.
bool has_any_value(const std::string& file, std::initializer_list<KeyPath> paths) {
    if (file.empty()) return false;
    auto document = open_document(path_from_utf8(file), FileFormat::json);
    if (!document) return false;
    for (const auto& path : paths)
        if (get_value(*document, path)) return true;
    return false;
}

}  // namespace

std::vector<std::string> executable_candidates(std::string_view folder, std::string_view name,
                                               PathStyle style) {
    if (style == PathStyle::posix) return {join_path(folder, name, style)};
    std::vector<std::string> out;
    for (const char* ext : {"exe", "cmd", "ps1"})
        out.push_back(join_path(folder, std::string(name) + "." + ext, style));
    return out;
}

bool find_on_path(const App& app, std::string_view name) {
    const bool need_exec = app.path_style == PathStyle::posix;
    for (const auto& folder : app.search_dirs)
        for (const auto& candidate : executable_candidates(folder, name, app.path_style))
            if (is_regular(candidate, need_exec)) return true;
    return false;
}

bool app_installed(const App& app, const std::vector<std::string_view>& names) {
    for (const auto& root : app.app_roots)
        for (auto name : names)
            if (exists_any(join(app, root, name))) return true;
    return false;
}

bool editor_extension_installed(const App& app, std::string_view prefix) {
    for (const char* editor : {".vscode", ".vscode-insiders", ".cursor", ".windsurf"}) {
        for (const auto& entry :
             list_dir(join(app, join(app, app.home, editor), "extensions"), app.path_style))
            if (last_component(entry, app.path_style).starts_with(prefix)) return true;
    }
    return false;
}

std::optional<std::string> find_package_dir(const App& app, std::string_view prefix) {
    for (const auto& entry : list_dir(join(app, app.local_app_data, "Packages"), app.path_style))
        if (last_component(entry, app.path_style).starts_with(prefix)) return entry;
    return std::nullopt;
}

std::string claude_desktop_dir(const App& app) {
    if (app.claude_user_data_dir) return *app.claude_user_data_dir;
    if (auto package = find_package_dir(app, "Claude_")) {
        auto inner = join(app, *package, "LocalCache/Local/Claude-3p");
        if (exists_any(inner)) return inner;
    }
    return join(app, app.local_app_data, "Claude-3p");
}

std::vector<ConfigFile> tool_config_files(const App& app, std::string_view tool) {
    const auto& home = app.home;
    auto folder_or = [&](const std::optional<std::string>& override_dir, const char* rel) {
        return override_dir ? *override_dir : join(app, home, rel);
    };
    if (tool == "cc")
        return {{join(app, folder_or(app.claude_config_dir, ".claude"), "settings.json"), FileFormat::json}};
    if (tool == "cx")
        return {{join(app, folder_or(app.codex_home, ".codex"), "config.toml"), FileFormat::toml}};
    if (tool == "oc") {
        auto folder = join(app, folder_or(app.xdg_config_home, ".config"), "opencode");
        auto jsonc = join(app, folder, "opencode.jsonc");
        return {{exists_any(jsonc) ? jsonc : join(app, folder, "opencode.json"), FileFormat::json}};
    }
    if (tool == "cd") {
        auto dir = claude_desktop_dir(app);
        return {{join(app, dir, "claude_desktop_config.json"), FileFormat::json},
                {join(app, dir, "configLibrary/" + app.brand->config_entry_id + ".json"), FileFormat::json},
                {join(app, dir, "configLibrary/_meta.json"), FileFormat::json}};
    }
    if (tool == "km")
        return {{join(app, folder_or(app.kimi_code_home, ".kimi-code"), "config.toml"), FileFormat::toml}};
    if (tool == "gm") {
        auto dir = join(app, home, ".gemini");
        return {{join(app, dir, ".env"), FileFormat::env},
                {join(app, dir, "settings.json"), FileFormat::json}};
    }
    if (tool == "wb") {
        // The WorkBuddy app keeps its own custom models in its own folder; the CodeBuddy folder is the
        // documented user-level place its engine shares with CodeBuddy, used while the app's folder is
        // absent.
        auto own = join(app, home, ".workbuddy");
        return {{join(app, is_folder(own) ? own : join(app, home, ".codebuddy"), "models.json"),
                 FileFormat::json}};
    }
    return {};
}

std::vector<std::string> tool_file_places(const App& app, std::string_view tool) {
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
    };
    for (const auto& file : tool_config_files(app, tool))
        add(file.path);
    const auto& home = app.home;
    // The same joins as tool_config_files, so that the texts compare equal.
    auto in_folders = [&](const std::optional<std::string>& override_dir, const char* rel, const char* sub,
                          std::initializer_list<const char*> names) {
        for (const auto& base : {override_dir.value_or(std::string()), join(app, home, rel)}) {
            if (base.empty()) continue;
            const std::string folder = sub ? join(app, base, sub) : base;
            for (const char* name : names)
                add(join(app, folder, name));
        }
    };
    if (tool == "cc") in_folders(app.claude_config_dir, ".claude", nullptr, {"settings.json"});
    if (tool == "cx") in_folders(app.codex_home, ".codex", nullptr, {"config.toml"});
    if (tool == "km") in_folders(app.kimi_code_home, ".kimi-code", nullptr, {"config.toml"});
    if (tool == "oc")
        in_folders(app.xdg_config_home, ".config", "opencode", {"opencode.jsonc", "opencode.json"});
    if (tool == "wb") {
        add(join(app, join(app, home, ".workbuddy"), "models.json"));
        add(join(app, join(app, home, ".codebuddy"), "models.json"));
    }
    if (tool == "cd") {
        std::vector<std::string> dirs;
        if (app.claude_user_data_dir) dirs.push_back(*app.claude_user_data_dir);
        for (const auto& entry : list_dir(join(app, app.local_app_data, "Packages"), app.path_style))
            if (last_component(entry, app.path_style).starts_with("Claude_"))
                dirs.push_back(join(app, entry, "LocalCache/Local/Claude-3p"));
        dirs.push_back(join(app, app.local_app_data, "Claude-3p"));
        for (const auto& dir : dirs)
            for (const std::string& name : {std::string("claude_desktop_config.json"),
                                            "configLibrary/" + app.brand->config_entry_id + ".json",
                                            std::string("configLibrary/_meta.json")})
                add(join(app, dir, name));
    }
    return out;
}

bool tool_installed(const App& app, std::string_view tool) {
    if (tool == "cc")
        return find_on_path(app, "claude") || editor_extension_installed(app, "anthropic.claude-code-");
    if (tool == "cx")
        return find_on_path(app, "codex") || editor_extension_installed(app, "openai.chatgpt-") ||
               find_package_dir(app, "OpenAI.Codex_").has_value();
    if (tool == "oc")
        return find_on_path(app, "opencode") ||
               app_installed(app, {"OpenCode", "opencode-desktop", "@opencode-aidesktop"});
    if (tool == "cd")
        return app_installed(app, {"AnthropicClaude"}) || find_package_dir(app, "Claude_").has_value();
    if (tool == "km") return find_on_path(app, "kimi");
    if (tool == "gm") return find_on_path(app, "gemini");
    if (tool == "wb") return app_installed(app, {"WorkBuddy"});
    if (tool == "ch") return app_installed(app, {"Cherry Studio", "cherry-studio"});
    if (tool == "ag") return find_on_path(app, "agy") || app_installed(app, {"Antigravity"});
    if (tool == "ds")
        return find_on_path(app, "dsh") ||
               is_folder(app.dsh_home ? *app.dsh_home : join(app, app.home, ".dsh"));
    return false;
}

bool managed_by_policy(const App& app, std::string_view tool) {
    const PolicyPaths& policy = app.policy_paths;
    if (tool == "cc") {
        return has_any_value(policy.claude_code_settings,
                             {KeyPath{"env", "ANTHROPIC_BASE_URL"}, KeyPath{"env", "ANTHROPIC_AUTH_TOKEN"},
                              KeyPath{"env", "ANTHROPIC_API_KEY"}, KeyPath{"forceLoginMethod"}});
    }
    if (tool == "oc") {
        if (policy.opencode_dir.empty()) return false;
        for (const char* name : {"opencode.json", "opencode.jsonc"}) {
            auto file = join(app, policy.opencode_dir, name);
            if (has_any_value(file, {KeyPath{"model"}, KeyPath{"enabled_providers"}})) return true;
        }
        return false;
    }
    if (tool == "cd") {
        return app.registry->key_has_value(RegistryRoot::local_machine, "SOFTWARE\\Policies\\Claude") ||
               app.registry->key_has_value(RegistryRoot::current_user, "SOFTWARE\\Policies\\Claude");
    }
    if (tool == "km") return exists_any(policy.kimi_code_config);
    if (tool == "gm") return has_any_value(policy.gemini_cli_settings, {KeyPath{"security", "auth"}});
    return false;
}

}  // namespace calvedo

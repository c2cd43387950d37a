#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"
#include "platform/path_style.hpp"

namespace calvedo {

// The folders start-up resolves from the environment. The rules are the Windows ones in the Windows style
// (APPDATA, LOCALAPPDATA) and their XDG counterparts in the Posix style.
struct Folders {
    std::string home;
    std::string app_data;
    std::string local_app_data;
    std::vector<std::string> search_dirs;
    std::array<std::string, 3> app_roots;
    std::optional<std::string> claude_config_dir, codex_home, xdg_config_home, claude_user_data_dir,
        kimi_code_home, dsh_home;
    std::string data_dir;
};

using DirLister = std::function<std::vector<std::string>(std::string_view folder)>;

Folders resolve_folders(const EnvMap& env, std::string home, std::string_view product_name, PathStyle style,
                        const DirLister& list);

// The folders searched for tool executables, in order; made once per run, nothing checked or deduplicated.
std::vector<std::string> build_search_dirs(const EnvMap& env, const std::string& home,
                                           const std::string& app_data, const std::string& local_app_data,
                                           PathStyle style, const DirLister& list);

}  // namespace calvedo

#pragma once

#include <string>

#include "platform/path_style.hpp"

namespace calvedo {

// Where administrators put the managed policies of the tools. Fixed paths, never derived from the
// environment; tests point them into a temporary folder. An empty path means the tool has no such file here.
struct PolicyPaths {
    std::string claude_code_settings;  // read as JSON
    std::string opencode_dir;          // "opencode.json", then "opencode.jsonc" inside
    std::string kimi_code_config;      // its existence is the test
    std::string gemini_cli_settings;   // read as JSON
};

inline PolicyPaths default_policy_paths(PathStyle style) {
    if (style == PathStyle::windows)
        return {"C:/Program Files/ClaudeCode/managed-settings.json", "C:/ProgramData/opencode",
                "C:/Program Files/Kimi/Code/config.toml", "C:/ProgramData/gemini-cli/settings.json"};
    // Kimi Code and Claude Desktop have no managed policy on Linux.
    return {"/etc/claude-code/managed-settings.json", "/etc/opencode", "", "/etc/gemini-cli/settings.json"};
}

}  // namespace calvedo

#include "support/tool_fixture_files.hpp"

#include <stdexcept>

#include "core/tools/detection.hpp"
#include "support/temp_dir.hpp"

namespace calvedo::testing {

namespace fs = std::filesystem;

namespace {

const fs::path kTools = fs::path(CALVEDO_TEST_DIR) / "fixtures" / "tools";

std::string tool_fixture_text_of(const std::string& name) {
    const fs::path from = kTools / name;
    if (!fs::exists(from)) throw std::runtime_error("no fixture " + from.string());
    return read_text(from);
}

void copy_fixture(const std::string& fixture, const fs::path& to) {
    write_text(to, tool_fixture_text_of(fixture));
}

}  // namespace

std::string tool_fixture_text(const std::string& name) {
    return tool_fixture_text_of(name);
}

void install_tool_fixture(const App& app, std::string_view tool_id, std::string_view variant_text) {
    const std::string tool(tool_id);
    const std::string variant(variant_text);
    const auto files = tool_config_files(app, tool);
    if (tool == "cc") copy_fixture("cc/settings." + variant + ".json", files[0].path);
    if (tool == "cx") copy_fixture("cx/config." + variant + ".toml", files[0].path);
    if (tool == "km") copy_fixture("km/config." + variant + ".toml", files[0].path);
    if (tool == "wb") copy_fixture("wb/models." + variant + ".json", files[0].path);
    if (tool == "gm") {
        copy_fixture("gm/env." + variant + ".env", files[0].path);
        copy_fixture("gm/settings." + variant + ".json", files[1].path);
    }
    if (tool == "oc") {
        // The fixture's extension says which of the two names OpenCode would be reading.
        const fs::path folder = fs::path(files[0].path).parent_path();
        for (const char* ext : {".jsonc", ".json"}) {
            const std::string name = "oc/opencode." + variant + ext;
            if (fs::exists(kTools / name)) copy_fixture(name, folder / (std::string("opencode") + ext));
        }
    }
    if (tool == "cd") {
        copy_fixture("cd/claude_desktop_config." + variant + ".json", files[0].path);
        // Some variants exist only for the main file; the library then starts out empty.
        if (fs::exists(kTools / "cd" / "configLibrary" / ("_meta." + variant + ".json")))
            copy_fixture("cd/configLibrary/_meta." + variant + ".json", files[2].path);
        const fs::path library = fs::path(files[2].path).parent_path();
        const std::string suffix = "." + variant + ".json";
        for (const auto& entry : fs::directory_iterator(kTools / "cd" / "configLibrary")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("_meta.") || !name.ends_with(suffix)) continue;
            copy_fixture("cd/configLibrary/" + name,
                         library / (name.substr(0, name.size() - suffix.size()) + ".json"));
        }
    }
}

void install_tool_text(const App& app, std::string_view tool, const std::string& bytes) {
    for (const auto& file : tool_config_files(app, tool))
        write_text(file.path, bytes);
}

FileTree file_tree(const fs::path& root) {
    FileTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        if (rel.ends_with("logs/desktop.log") || rel.ends_with("logs/desktop.log.1")) continue;
        if (rel.ends_with("/operation.lock")) continue;  // where operations wait for each other
        tree[rel] = read_text(entry.path());
    }
    return tree;
}

std::vector<std::string> changed_paths(const FileTree& a, const FileTree& b) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : a) {
        auto other = b.find(path);
        if (other == b.end() || other->second != bytes) out.push_back(path);
    }
    for (const auto& [path, bytes] : b)
        if (!a.contains(path)) out.push_back(path);
    return out;
}

std::optional<std::string> read_if_exists(const fs::path& file) {
    if (!fs::exists(file)) return std::nullopt;
    return read_text(file);
}

}  // namespace calvedo::testing

#include "model/tool_readers.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/brand.hpp"

namespace calvedo::model_test {

namespace {

void drop_empty_objects(Json& value) {
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end();) {
        drop_empty_objects(*it);
        if (it->is_object() && it->empty())
            it = value.erase(it);
        else
            ++it;
    }
}

void erase_path(Json& value, const KeyPath& path) {
    Json* at = &value;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (!at->is_object() || !at->contains(path[i])) return;
        at = &(*at)[path[i]];
    }
    if (at->is_object()) at->erase(path.back());
}

bool in_pool(const Json& v, const std::vector<std::string>& pool) {
    return v.is_string() && std::find(pool.begin(), pool.end(), v.get<std::string>()) != pool.end();
}

}  // namespace

const std::vector<ToolFile>& tool_files() {
    static const std::vector<ToolFile> files = [] {
        const std::string library = ".local/share/Claude-3p/";
        return std::vector<ToolFile>{
            {"cc", ".claude/settings.json", Reader::strict_json},
            {"cx", ".codex/config.toml", Reader::toml},
            {"oc", ".config/opencode/opencode.jsonc", Reader::jsonc},
            {"oc", ".config/opencode/opencode.json", Reader::jsonc},
            {"cd", library + "configLibrary/" + compiled_brand().config_entry_id + ".json",
             Reader::strict_json},
            {"cd", library + "configLibrary/_meta.json", Reader::strict_json},
            {"cd", library + "claude_desktop_config.json", Reader::strict_json},
            {"km", ".kimi-code/config.toml", Reader::toml},
            {"gm", ".gemini/.env", Reader::dotenv},
            {"gm", ".gemini/settings.json", Reader::jsonc},
            {"wb", ".codebuddy/models.json", Reader::strict_json},
        };
    }();
    return files;
}

std::vector<ToolFile> files_of(std::string_view tool) {
    std::vector<ToolFile> out;
    for (const auto& file : tool_files())
        if (file.tool == tool) out.push_back(file);
    return out;
}

const ToolFile& file_by_rel(const std::string& rel) {
    for (const auto& file : tool_files())
        if (file.rel == rel) return file;
    throw std::invalid_argument("no tool file " + rel);
}

Json user_part(const ToolFile& file, const Json& whole, const std::vector<std::string>& pool) {
    Json value = whole;
    if (!value.is_object()) return value;
    const std::string brand = compiled_brand().id;
    const std::string& tool = file.tool;
    if (tool == "cc") {
        for (const char* name :
             {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY", "ANTHROPIC_MODEL",
              "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
              "ANTHROPIC_DEFAULT_HAIKU_MODEL", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"})
            erase_path(value, {"env", name});
        erase_path(value, {"apiKeyHelper"});
    } else if (tool == "cx") {
        for (const char* name : {"model_provider", "model", "review_model"})
            erase_path(value, {name});
        erase_path(value, {"model_providers", brand});
    } else if (tool == "oc") {
        erase_path(value, {"model"});
        erase_path(value, {"provider", brand});
    } else if (tool == "cd") {
        if (file.rel.ends_with("_meta.json")) {
            erase_path(value, {"appliedId"});
            if (value.contains("entries") && value["entries"].is_array()) {
                Json kept = Json::array();
                for (const auto& entry : value["entries"])
                    if (!(entry.is_object() && entry.value("id", Json()) == compiled_brand().config_entry_id))
                        kept.push_back(entry);
                if (kept.empty())
                    value.erase("entries");
                else
                    value["entries"] = kept;
            }
        } else if (file.rel.ends_with("claude_desktop_config.json")) {
            erase_path(value, {"deploymentMode"});
        } else {
            value = Json::object();  // the program's own library entry
        }
    } else if (tool == "km") {
        erase_path(value, {"default_model"});
        for (const char* section : {"providers", "models"}) {
            if (!value.contains(section) || !value[section].is_object()) continue;
            for (auto it = value[section].begin(); it != value[section].end();) {
                const std::string& name = it.key();
                if (name == brand || name.starts_with(brand + "-") || name.starts_with(brand + "/"))
                    it = value[section].erase(it);
                else
                    ++it;
            }
        }
    } else if (tool == "gm") {
        if (file.reader == Reader::dotenv) {
            for (const char* name :
                 {"GEMINI_API_KEY", "GOOGLE_GEMINI_BASE_URL", "GOOGLE_GENAI_API_VERSION", "GEMINI_MODEL"})
                erase_path(value, {name});
        } else {
            erase_path(value, {"security", "auth", "selectedType"});
            erase_path(value, {"model", "name"});
        }
    } else if (tool == "wb") {
        // A user's entry with the id of an offered model gives way to the program's while connected; the
        // restore checks bring it back.
        if (value.contains("models") && value["models"].is_array()) {
            Json kept = Json::array();
            for (const auto& entry : value["models"]) {
                const bool ours = entry.is_object() && entry.value("vendor", Json()) == compiled_brand().name;
                const bool offered = entry.is_object() && in_pool(entry.value("id", Json()), pool);
                if (!ours && !offered) kept.push_back(entry);
            }
            if (kept.empty())
                value.erase("models");
            else
                value["models"] = kept;
        }
        if (value.contains("availableModels") && value["availableModels"].is_array()) {
            Json kept = Json::array();
            for (const auto& id : value["availableModels"])
                if (!in_pool(id, pool)) kept.push_back(id);
            if (kept.empty())
                value.erase("availableModels");
            else
                value["availableModels"] = kept;
        }
    }
    drop_empty_objects(value);
    return value;
}

}  // namespace calvedo::model_test

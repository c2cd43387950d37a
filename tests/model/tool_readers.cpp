#include "model/tool_readers.hpp"

#include <algorithm>
#include <stdexcept>

#include <toml++/toml.h>

#include "core/brand.hpp"
#include "support/tomlpp_json.hpp"

namespace calvedo::model_test {

namespace {

std::string_view without_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

// JSON with comments as OpenCode and Gemini CLI read it: comments and trailing commas are dropped, the rest
// must be strict JSON.
std::optional<std::string> strip_jsonc(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i++;
            while (i < text.size() && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            if (i >= text.size()) return std::nullopt;
            out.append(text.substr(start, ++i - start));
        } else if (text.substr(i, 2) == "//") {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (text.substr(i, 2) == "/*") {
            const auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            out += ' ';
            i = end + 2;
        } else {
            out += c;
            ++i;
        }
    }
    std::string cleaned;
    for (std::size_t j = 0; j < out.size(); ++j) {
        if (out[j] == '"') {
            const std::size_t start = j++;
            while (j < out.size() && out[j] != '"')
                j += out[j] == '\\' ? 2 : 1;
            cleaned.append(out, start, j - start + 1);
            continue;
        }
        if (out[j] == ',') {
            std::size_t k = j + 1;
            while (k < out.size() && std::string_view(" \t\r\n").find(out[k]) != std::string_view::npos)
                ++k;
            if (k < out.size() && (out[k] == '}' || out[k] == ']')) continue;
        }
        cleaned += out[j];
    }
    return cleaned;
}

bool name_char(char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// dotenv as the Gemini CLI's loader reads it.
std::optional<Json> read_dotenv(std::string_view text) {
    Json out = Json::object();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string body = trim(line);
        if (body.empty() || body[0] == '#') continue;
        if (body.starts_with("export ")) body = trim(body.substr(7));
        const auto eq = body.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const std::string name = trim(body.substr(0, eq));
        if (name.empty() || !name_char(name[0], true) ||
            !std::all_of(name.begin(), name.end(), [](char c) { return name_char(c, false); }))
            return std::nullopt;
        std::string value = trim(body.substr(eq + 1));
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
            const auto close = value.find(value[0], 1);
            if (close == std::string::npos) return std::nullopt;
            const std::string rest = trim(value.substr(close + 1));
            if (!rest.empty() && rest[0] != '#') return std::nullopt;
            value = value.substr(1, close - 1);
        } else if (const auto hash = value.find(" #"); hash != std::string::npos) {
            value = trim(value.substr(0, hash));
        }
        out[name] = value;
        if (end == text.size()) break;
    }
    return out;
}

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

std::optional<Json> read_as_tool(Reader reader, std::string_view bytes) {
    const std::string_view text = without_bom(bytes);
    switch (reader) {
        case Reader::strict_json: {
            Json value = Json::parse(text, nullptr, false);
            if (value.is_discarded()) return std::nullopt;
            return value;
        }
        case Reader::jsonc: {
            auto stripped = strip_jsonc(text);
            if (!stripped) return std::nullopt;
            // An empty file is an empty configuration to the tool.
            if (stripped->find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
            Json value = Json::parse(*stripped, nullptr, false);
            if (value.is_discarded()) return std::nullopt;
            return value;
        }
        case Reader::toml: {
            try {
                return testing::tomlpp_json(::toml::parse(text));
            } catch (const ::toml::parse_error&) {
                return std::nullopt;
            }
        }
        case Reader::dotenv:
            return read_dotenv(text);
    }
    return std::nullopt;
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

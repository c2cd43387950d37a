#include "support/tool_reader.hpp"

#include <algorithm>
#include <string>

#include <toml++/toml.h>

#include "support/tomlpp_json.hpp"

namespace calvedo::testing {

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

}  // namespace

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

}  // namespace calvedo::testing

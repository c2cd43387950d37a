#include "core/doc/env_document.hpp"

#include <algorithm>

#include "core/text/unicode.hpp"

namespace calvedo {
namespace {

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_bare_value_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:@+=,").find(c) != std::string_view::npos;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::string value_of(std::string_view text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return std::string(text.substr(1, text.size() - 2));
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string inner(text.substr(1, text.size() - 2));
        replace_all(inner, "\\\"", "\"");
        replace_all(inner, "\\\\", "\\");
        return inner;
    }
    const std::size_t comment = text.find(" #");
    return std::string(trim_white_space(text.substr(0, comment)));
}

}  // namespace

std::optional<EnvAssignment> parse_env_line(std::string_view line) {
    std::string_view rest = trim_start(line);
    if (rest.size() >= 7 && rest.starts_with("export ")) rest.remove_prefix(7);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim_white_space(rest.substr(0, equals));
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) return std::nullopt;
    return EnvAssignment{std::string(name), value_of(trim_white_space(rest.substr(equals + 1)))};
}

std::vector<std::size_t> env_key_lines(const std::vector<std::string>& lines, std::string_view name) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto assignment = parse_env_line(lines[i]);
        if (assignment && assignment->name == name) found.push_back(i);
    }
    return found;
}

std::string env_value_text(std::string_view value) {
    if (!value.empty() && std::all_of(value.begin(), value.end(), is_bare_value_char))
        return std::string(value);
    std::string escaped(value);
    replace_all(escaped, "\\", "\\\\");
    replace_all(escaped, "\"", "\\\"");
    return '"' + escaped + '"';
}

EnvLines parse_env_text(std::string_view text) {
    EnvLines env;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            env.lines.emplace_back(text.substr(start));
            break;
        }
        env.lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return env;
}

std::optional<Json> env_get(const EnvLines& env, const KeyPath& path) {
    if (path.size() != 1) return std::nullopt;
    for (auto line = env.lines.rbegin(); line != env.lines.rend(); ++line) {
        auto assignment = parse_env_line(*line);
        if (assignment && assignment->name == path[0]) return Json(std::move(assignment->value));
    }
    return std::nullopt;
}

std::expected<void, std::string> env_set(EnvLines& env, const KeyPath& path, const Json& value) {
    if (path.size() != 1 || !value.is_string()) {
        return std::unexpected(path.empty() ? std::string() : path.back());
    }
    std::string line = path[0] + "=" + env_value_text(value.get_ref<const std::string&>());
    const std::vector<std::size_t> assigning = env_key_lines(env.lines, path[0]);
    if (assigning.empty()) {
        env.lines.push_back(std::move(line));
        return {};
    }
    // The last assignment is the one readers take, so the new line goes where it stood.
    env.lines[assigning.back()] = std::move(line);
    for (auto index = assigning.rbegin() + 1; index != assigning.rend(); ++index) {
        env.lines.erase(env.lines.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    return {};
}

void env_remove(EnvLines& env, const KeyPath& path) {
    if (path.size() != 1) return;
    const std::vector<std::size_t> assigning = env_key_lines(env.lines, path[0]);
    for (auto index = assigning.rbegin(); index != assigning.rend(); ++index) {
        env.lines.erase(env.lines.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

std::string env_render(const EnvLines& env) {
    std::string text;
    for (const auto& line : env.lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace calvedo

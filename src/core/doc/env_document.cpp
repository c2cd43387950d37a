#include "core/doc/env_document.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "base/text/unicode.hpp"

namespace calvedo {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The quotes dotenv reads a value in. This reader takes only the first two as quotes on a line of their
// own, but a value in any of them may run over several lines.
constexpr std::array<char, 3> kQuotes = {'"', '\'', '`'};

std::size_t white_prefix(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_white_space(next_code_point(text, next))) break;
        pos = next;
    }
    return pos;
}

std::string_view trim_start(std::string_view text) {
    return text.substr(white_prefix(text));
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

std::string unquoted(std::string_view inner, char quote) {
    std::string value(inner);
    if (quote == '"') {
        replace_all(value, "\\\"", "\"");
        replace_all(value, "\\\\", "\\");
    }
    return value;
}

// The first quote of its kind from `from` on; inside double quotes a backslash takes the next character
// with it, so \" never closes and \\" does.
std::size_t closing_quote(std::string_view text, std::size_t from, char quote) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (quote == '"' && text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i;
        }
    }
    return kNone;
}

// What may follow a closing quote for the quote to end the value: blanks, then nothing or a comment.
bool ends_value(std::string_view after_quote) {
    const std::string_view rest = trim_start(after_quote);
    return rest.empty() || rest.front() == '#';
}

// The name of an assignment line and where its value's text begins.
struct Head {
    std::string_view name;
    std::size_t value_begin = 0;
};

std::optional<Head> read_head(std::string_view line) {
    std::size_t pos = white_prefix(line);
    if (line.size() - pos >= 7 && line.substr(pos).starts_with("export ")) pos += 7;
    const std::size_t equals = line.find('=', pos);
    if (equals == kNone) return std::nullopt;
    const std::string_view name = trim_white_space(line.substr(pos, equals - pos));
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char)) return std::nullopt;
    return Head{name, equals + 1 + white_prefix(line.substr(equals + 1))};
}

struct ValueRead {
    std::string value;
    std::size_t end = 0;  // one past the value's text in the line
    char quote = 0;
};

// The value of a line on its own, from where its text begins.
ValueRead read_value(std::string_view line, std::size_t begin) {
    const std::string_view text = trim_white_space(line.substr(begin));
    if (text.empty()) return {{}, begin, 0};
    const char first = text.front();
    if (first == '"' || first == '\'') {
        // A quoted value with a comment after it: Gemini CLI reads the quoted value, so this reader does too.
        const std::size_t close = closing_quote(text, 1, first);
        if (close != kNone && close + 1 < text.size() && ends_value(text.substr(close + 1)))
            return {unquoted(text.substr(1, close - 1), first), begin + close + 1, first};
        if (text.size() >= 2 && text.back() == first)
            return {unquoted(text.substr(1, text.size() - 2), first), begin + text.size(), first};
    }
    const std::string_view bare = trim_white_space(text.substr(0, text.find(" #")));
    return {std::string(bare), begin + bare.size(), 0};
}

// For each line, where in it a value quoted with kQuotes[k] that opened on an earlier line would close.
using QuoteEnds = std::array<std::vector<std::size_t>, kQuotes.size()>;

QuoteEnds quote_ends(const std::vector<std::string>& lines) {
    QuoteEnds ends;
    for (std::size_t k = 0; k < kQuotes.size(); ++k) {
        ends[k].reserve(lines.size());
        for (const auto& line : lines)
            ends[k].push_back(closing_quote(line, 0, kQuotes[k]));
    }
    return ends;
}

// The lines from which on no quote of a kind closes: next[k][i] is the first line at or after i where one
// does (lines.size() when none), so finding where a value ends costs nothing per line passed.
QuoteEnds next_closing(const QuoteEnds& ends) {
    QuoteEnds next;
    for (std::size_t k = 0; k < kQuotes.size(); ++k) {
        const std::size_t count = ends[k].size();
        next[k].assign(count + 1, count);
        for (std::size_t i = count; i-- > 0;)
            next[k][i] = ends[k][i] != kNone ? i : next[k][i + 1];
    }
    return next;
}

std::string double_quoted(std::string_view value) {
    std::string escaped(value);
    replace_all(escaped, "\\", "\\\\");
    replace_all(escaped, "\"", "\\\"");
    return '"' + escaped + '"';
}

// The value's text in the quoting its line had, so that a restored line reads as it did; single quotes
// only while the value holds none, and a value that ran over lines comes back on one.
std::string value_text_in(std::string_view value, char quote) {
    if (quote == '\'' && value.find('\'') == std::string_view::npos) return '\'' + std::string(value) + '\'';
    if (quote != 0) return double_quoted(value);
    return env_value_text(value);
}

}  // namespace

std::optional<EnvAssignment> parse_env_line(std::string_view line) {
    const auto head = read_head(line);
    if (!head) return std::nullopt;
    return EnvAssignment{std::string(head->name), read_value(line, head->value_begin).value};
}

std::vector<EnvEntry> env_entries(const std::vector<std::string>& lines) {
    std::vector<EnvEntry> entries;
    std::optional<QuoteEnds> next;  // built the first time a quote stays open at the end of its line
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const auto head = read_head(line);
        if (!head) continue;
        EnvEntry entry;
        entry.first = i;
        entry.name = std::string(head->name);
        entry.value_begin = head->value_begin;

        const std::size_t begin = head->value_begin;
        const auto kind = begin < line.size() ? std::ranges::find(kQuotes, line[begin]) : kQuotes.end();
        if (kind != kQuotes.end() && closing_quote(line, begin + 1, *kind) == kNone) {
            const auto k = static_cast<std::size_t>(kind - kQuotes.begin());
            if (!next) next = next_closing(quote_ends(lines));
            const std::size_t last = (*next)[k][i + 1];
            if (last < lines.size()) {
                const std::string_view closing_line = lines[last];
                const std::size_t close = closing_quote(closing_line, 0, *kind);
                if (ends_value(closing_line.substr(close + 1))) {
                    std::string inner(line.substr(begin + 1));
                    for (std::size_t j = i + 1; j < last; ++j)
                        (inner += '\n') += lines[j];
                    (inner += '\n') += closing_line.substr(0, close);
                    entry.count = last - i + 1;
                    entry.value = unquoted(inner, *kind);
                    entry.tail_begin = close + 1;
                    entry.quote = *kind;
                    entries.push_back(std::move(entry));
                    i = last;
                    continue;
                }
            }
        }
        ValueRead read = read_value(line, begin);
        entry.value = std::move(read.value);
        entry.tail_begin = read.end;
        entry.quote = read.quote;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::size_t> env_key_lines(const std::vector<std::string>& lines, std::string_view name) {
    std::vector<std::size_t> found;
    for (const auto& entry : env_entries(lines))
        if (entry.name == name) found.push_back(entry.first);
    return found;
}

std::string env_value_text(std::string_view value) {
    if (!value.empty() && std::all_of(value.begin(), value.end(), is_bare_value_char))
        return std::string(value);
    return double_quoted(value);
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
    std::optional<Json> found;
    for (auto& entry : env_entries(env.lines))
        if (entry.name == path[0]) found = Json(std::move(entry.value));
    return found;
}

namespace {

// The lines of every assignment of `name` go, in one pass; the last one's place takes `replacement` when
// there is one.
void rewrite_assignments(EnvLines& env, const std::string& name, const std::optional<Json>& replacement) {
    const std::vector<EnvEntry> entries = env_entries(env.lines);
    const EnvEntry* last = nullptr;
    for (const auto& entry : entries)
        if (entry.name == name) last = &entry;
    if (last == nullptr) {
        if (replacement) env.lines.push_back(name + "=" + env_value_text(replacement->get<std::string>()));
        return;
    }
    std::vector<bool> dropped(env.lines.size(), false);
    for (const auto& entry : entries)
        if (entry.name == name)
            std::fill_n(dropped.begin() + static_cast<std::ptrdiff_t>(entry.first), entry.count, true);

    std::optional<std::string> rewritten;
    if (replacement) {
        // The last assignment is the one readers take, so the new value goes where it stood, with its line's
        // export, quoting and comment.
        const std::string& first_line = env.lines[last->first];
        const std::string& last_line = env.lines[last->first + last->count - 1];
        rewritten = first_line.substr(0, last->value_begin) +
                    value_text_in(replacement->get_ref<const std::string&>(), last->quote) +
                    last_line.substr(last->tail_begin);
    }
    std::vector<std::string> kept;
    kept.reserve(env.lines.size());
    for (std::size_t i = 0; i < env.lines.size(); ++i) {
        if (!dropped[i]) {
            kept.push_back(std::move(env.lines[i]));
        } else if (rewritten && i == last->first) {
            kept.push_back(std::move(*rewritten));
        }
    }
    env.lines = std::move(kept);
}

// What every name but `except` reads as.
std::map<std::string, std::string> values_by_name(const std::vector<std::string>& lines,
                                                  const std::string& except) {
    std::map<std::string, std::string> values;
    for (auto& entry : env_entries(lines))
        if (entry.name != except) values[entry.name] = std::move(entry.value);
    return values;
}

}  // namespace

std::expected<void, std::string> env_set(EnvLines& env, const KeyPath& path, const Json& value) {
    if (path.size() != 1 || !value.is_string() ||
        value.get_ref<const std::string&>().find_first_of("\r\n") != std::string::npos) {
        return std::unexpected(path.empty() ? std::string() : path.back());
    }
    std::vector<std::string> before = env.lines;
    const auto others_before = values_by_name(env.lines, path[0]);
    rewrite_assignments(env, path[0], value);
    // A quote that an earlier line left open may close on the new line and take it into its value, or
    // close elsewhere once a duplicate line is gone, as dotenv would read it too: a change that would
    // read back as anything but the new value, with every other name as it was, is refused.
    if (env_get(env, path) != value || values_by_name(env.lines, path[0]) != others_before) {
        env.lines = std::move(before);
        return std::unexpected(path[0]);
    }
    return {};
}

void env_remove(EnvLines& env, const KeyPath& path) {
    if (path.size() != 1) return;
    rewrite_assignments(env, path[0], std::nullopt);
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

#include "core/diag/redaction.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/brand.hpp"
#include "core/diag/home_pattern.hpp"
#include "core/diag/utf8_text.hpp"

namespace calvedo {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

constexpr std::string_view kPayloadPattern =
    R"re((?is)\b(?:err value|config(?:uration)?(?: (?:file )?contents?)?|prompt|(?:http|model) response(?: body)?|response body)["']?\s*[:=].*$)re";

// The characters written as \u{...} inside a quoted value besides the combining marks: controls, format
// characters, surrogates, private use, unassigned code points and the line and paragraph separators.
constexpr std::string_view kEscapedCharacters = R"([\p{Grapheme_Extend}\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}])";

// PCRE2's \s under UCP also takes U+180E, which Unicode took out of White_Space in version 6.3. The
// rules speak of White_Space, so the engine is given the property by name.
std::string for_engine(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 's') {
                out += R"(\p{White_Space})";
            } else {
                out += text.substr(i, 2);
            }
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fixed patterns cannot fail to compile short of a broken engine; the log cannot run without them.
CompiledPattern compile_or_end(std::string_view text, const char* fatal_message) {
    auto pattern = CompiledPattern::compile(for_engine(text));
    if (!pattern) {
        std::fprintf(stderr, "%s\n", fatal_message);
        std::abort();
    }
    return std::move(*pattern);
}

const CompiledPattern& payload_pattern() {
    static const CompiledPattern pattern = compile_or_end(kPayloadPattern, "diagnostic payload regex");
    return pattern;
}

const CompiledPattern& redaction_pattern() {
    static const CompiledPattern pattern = compile_or_end(redaction_pattern_text(), "diagnostic redaction regex");
    return pattern;
}

const CompiledPattern& escaped_characters() {
    static const CompiledPattern pattern = compile_or_end(kEscapedCharacters, "diagnostic escape regex");
    return pattern;
}

bool is_model_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
}

// Controls and the White_Space characters, the only ones the blank rule touches (tests compare this
// list with the engine's White_Space property).
bool becomes_blank(char32_t cp) {
    if (cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0)) return true;
    if (cp < 0x1680) return false;
    return cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

void apply_blank_rule(std::string& value) {
    bool non_ascii = false;
    for (char& c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
        if (byte >= 0x80) non_ascii = true;
    }
    if (!non_ascii) return;
    std::string out;
    out.reserve(value.size());
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(value, pos);
        if (cp >= 0x80 && becomes_blank(cp)) {
            out += ' ';
        } else {
            out.append(value, start, pos - start);
        }
    }
    value = std::move(out);
}

std::size_t value_cap(std::string_view event, std::string_view key) {
    if (event == "ui_error") {
        if (key == "stack") return 2000;
        if (key == "message") return 300;
    }
    return kLogCapBytes;
}

void append_code_point_escape(std::string& out, char32_t cp) {
    char buffer[16];
    const int length = std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
    out.append(buffer, static_cast<std::size_t>(length));
}

void append_quoted_run(std::string& out, std::string_view run) {
    for (char c : run) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            append_code_point_escape(out, byte);
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string_view payload_pattern_text() { return kPayloadPattern; }

const std::string& redaction_pattern_text() {
    static const std::string text =
        "(?i)" + key_prefix().substr(0, 2) +
        R"re((?:-|%2d)[^\s"'`]*|[a-z0-9]{32,}|\b(?:authorization\s*[:=]\s*(?:bearer\s+)?|bearer\s+|(?:api[_ -]?key|token)\s*["']?\s*[:=]\s*["']?)[^\s"'`]+)re";
    return text;
}

std::string redact_value(std::string_view event, std::string_view key, std::string_view value,
                         const HomePattern* home, MatchScratch& scratch) {
    std::string out;
    bool model_refused = false;
    if (key == "model" && !value.empty()) {
        for (char c : value) {
            if (!is_model_char(static_cast<unsigned char>(c))) {
                model_refused = true;
                break;
            }
        }
    }
    if (model_refused) {
        out = kRedacted;
    } else {
        out = to_valid_utf8(value);
        // A search that gives up on a resource limit must not let the value through unredacted.
        const bool searched = (key != "message" || payload_pattern().replace(out, kRedacted, false, scratch)) &&
                              (home == nullptr || home->shorten(out, scratch)) &&
                              redaction_pattern().replace(out, kRedacted, true, scratch);
        if (!searched) return std::string(kRedacted);
        apply_blank_rule(out);
    }
    const std::size_t cap = value_cap(event, key);
    if (out.size() > cap) out.resize(cut_at_char_boundary(out, cap).size());
    return out;
}

std::string redact_value(std::string_view event, std::string_view key, std::string_view value,
                         const HomePattern* home) {
    MatchScratch scratch;
    return redact_value(event, key, value, home, scratch);
}

void append_log_value(std::string& out, std::string_view value) {
    if (!value.empty() && value.find_first_of(" \"") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    bool ascii = true;
    for (char c : value) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        append_quoted_run(out, value);
    } else {
        MatchScratch scratch;
        std::size_t pos = 0;
        while (pos < value.size()) {
            auto found = escaped_characters().find(value, pos, scratch);
            if (!found || !*found) break;
            const std::size_t begin = (*found)->begin;
            append_quoted_run(out, value.substr(pos, begin - pos));
            pos = begin;
            append_code_point_escape(out, next_code_point(value, pos));
        }
        append_quoted_run(out, value.substr(pos));
    }
    out += '"';
}

}  // namespace calvedo

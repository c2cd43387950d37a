#include "core/diag/redaction.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/text/unicode.hpp"
#include "core/brand.hpp"
#include "core/diag/home_pattern.hpp"

namespace calvedo {

namespace {

constexpr std::string_view kRedacted = "[redacted]";

constexpr std::string_view kPayloadPattern =
    R"re((?is)\b(?:err value|config(?:uration)?(?: (?:file )?contents?)?|prompt|(?:http|model) response(?: body)?|response body)["']?\s*[:=].*$)re";

// The characters written as \u{...} inside a quoted value besides the combining marks: controls, format
// characters, surrogates, private use, unassigned code points and the line and paragraph separators.
constexpr std::string_view kEscapedCharacters =
    R"([\p{Grapheme_Extend}\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}])";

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

// Starts with the two letters of the service key prefix, which an API key begins with.
const CompiledPattern& redaction_pattern() {
    static const CompiledPattern pattern = compile_or_end(
        "(?i)" + key_prefix().substr(0, 2) +
            R"re((?:-|%2d)[^\s"'`]*|[a-z0-9]{32,}|\b(?:authorization\s*[:=]\s*(?:bearer\s+)?|bearer\s+|(?:api[_ -]?key|token)\s*["']?\s*[:=]\s*["']?)[^\s"'`]+)re",
        "diagnostic redaction regex");
    return pattern;
}

// "authorization" (13 bytes) followed by ":bearer" (7): the longest label text that fits in a value run.
constexpr std::size_t kLabelReach = 20;

// Where a label of the redaction pattern's third alternative may begin, or the service's key prefix: a
// key glued to the end of a long run of letters and digits gives its prefix letters to the run's match,
// and must still be redacted whole.
const CompiledPattern& label_starts() {
    static const CompiledPattern pattern = compile_or_end(
        "(?i)" + key_prefix().substr(0, 2) + R"((?:-|%2d)|\b(?:authorization|bearer|api[_ -]?key|token))",
        "diagnostic redaction regex");
    return pattern;
}

const CompiledPattern& escaped_characters() {
    static const CompiledPattern pattern = compile_or_end(kEscapedCharacters, "diagnostic escape regex");
    return pattern;
}

bool is_model_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_';
}

bool becomes_blank(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_white_space(cp);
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

// The secret rule. A label swallowed by an earlier match (as in "token=a,bearer b", where the first value
// runs on over ",bearer") would leave its own value behind the match in plain text; so every label inside
// a match, and every key prefix, is tried as well, and the match grows to the end of that label's value.
bool replace_secrets(std::string& value, MatchScratch& scratch) {
    std::string out;
    std::size_t copied = 0;
    std::size_t offset = 0;
    while (offset < value.size()) {
        auto found = redaction_pattern().find(value, offset, scratch);
        if (!found) return false;
        if (!*found) break;
        const std::size_t begin = (*found)->begin;
        std::size_t end = (*found)->end;
        // A match ends at white space, a quote or a backtick, which no value can cross; so a hidden label
        // can only carry on past the end when that character belongs to its own label part, that is when
        // the label starts at most kLabelReach bytes before the end. Looking no further back keeps a text
        // of glued labels linear.
        for (std::size_t probe = std::max(begin + 1, end - std::min(end, kLabelReach)); probe < end;) {
            const std::string_view window = std::string_view(value).substr(0, end + kLabelReach);
            auto label = label_starts().find(window, probe, scratch);
            if (!label) return false;
            if (!*label || (*label)->begin >= end) break;
            const std::size_t start = (*label)->begin;
            auto inner = redaction_pattern().match_at(value, start, scratch);
            if (!inner) return false;
            if (*inner && (*inner)->end > end) {
                end = (*inner)->end;
                probe = std::max(start + 1, end - std::min(end, kLabelReach));
            } else {
                probe = start + 1;
            }
        }
        out.append(value, copied, begin - copied);
        out.append(kRedacted);
        copied = end;
        offset = end > begin ? end : begin + 1;
    }
    if (copied == 0 && out.empty()) return true;
    out.append(value, copied, std::string::npos);
    value = std::move(out);
    return true;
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
        const bool searched =
            (key != "message" || payload_pattern().replace(out, kRedacted, false, scratch)) &&
            (home == nullptr || home->shorten(out, scratch)) && replace_secrets(out, scratch);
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

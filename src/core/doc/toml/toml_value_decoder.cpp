#include "core/doc/toml/toml_value_decoder.hpp"

#include <charconv>
#include <cmath>

#include "base/text/decimal_number.hpp"
#include "base/text/unicode.hpp"
#include "core/doc/toml/toml_parser.hpp"
#include "core/doc/toml/toml_scanner.hpp"

namespace calvedo::toml {
namespace {

std::uint32_t hex_code(std::string_view digits) {
    std::uint32_t code = 0;
    for (const char c : digits) {
        const std::uint32_t v = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                         : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        code = code * 16 + v;
    }
    return code;
}

std::string_view drop_first_newline(std::string_view s) {
    if (s.starts_with('\n')) return s.substr(1);
    if (s.starts_with("\r\n")) return s.substr(2);
    return s;
}

std::string without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        if (c != '_') out += c;
    }
    return out;
}

Json decode_integer(std::string_view written) {
    const std::string digits = without_underscores(written);
    std::string_view d = digits;
    bool negative = false;
    if (d.starts_with('+') || d.starts_with('-')) {
        negative = d.front() == '-';
        d.remove_prefix(1);
    }
    int base = 10;
    if (d.size() > 1 && d[0] == '0' && (d[1] == 'x' || d[1] == 'o' || d[1] == 'b')) {
        base = d[1] == 'x' ? 16 : d[1] == 'o' ? 8 : 2;
        d.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    std::from_chars(d.data(), d.data() + d.size(), magnitude, base);
    // The scanner has already refused magnitudes beyond the signed range.
    if (negative) return Json(static_cast<std::int64_t>(0 - magnitude));
    return Json(static_cast<std::int64_t>(magnitude));
}

Json decode_float(std::string_view written) {
    const std::string_view bare =
        written.starts_with('+') || written.starts_with('-') ? written.substr(1) : written;
    if (bare == "inf" || bare == "nan") return Json();
    const std::string digits = without_underscores(written.starts_with('+') ? written.substr(1) : written);
    const double value = decimal_to_double(digits);
    if (std::isinf(value)) return Json();
    return Json(value);
}

class ValueDecoder {
  public:
    ValueDecoder(std::string_view text, ScalarToJson scalar) : text_(text), scan_(text), scalar_(scalar) {}

    Json decode(std::size_t& pos);

  private:
    Json decode_string(std::size_t& pos);
    Json decode_array(std::size_t& pos);
    Json decode_inline_table(std::size_t& pos);
    std::string decode_key_part(std::size_t& pos);
    void skip_space(std::size_t& pos) { pos = scan_.skip_space(pos); }

    std::string_view text_;
    TomlScanner scan_;
    ScalarToJson scalar_;
};

Json ValueDecoder::decode(std::size_t& pos) {
    const char c = text_[pos];
    if (c == '"' || c == '\'') return decode_string(pos);
    if (c == '[') return decode_array(pos);
    if (c == '{') return decode_inline_table(pos);
    ValueKind kind = ValueKind::None;
    const std::size_t end = scan_.scan_scalar(pos, kind);
    const std::string_view written = text_.substr(pos, end - pos);
    pos = end;
    switch (kind) {
        case ValueKind::Boolean:
            return scalar_(kind, written, Json(written == "true"));
        case ValueKind::Integer:
            return scalar_(kind, written, decode_integer(written));
        case ValueKind::Float:
            return scalar_(kind, written, decode_float(written));
        default:
            return scalar_(kind, written, Json(normalized_date_time(kind, written)));
    }
}

Json ValueDecoder::decode_string(std::size_t& pos) {
    StringForm form;
    bool escapes;
    const std::size_t end = scan_.scan_string(pos, form, escapes);
    const std::string_view written = text_.substr(pos, end - pos);
    pos = end;
    std::string out;
    switch (form) {
        case StringForm::Basic:
            append_unescaped(out, written.substr(1, written.size() - 2));
            break;
        case StringForm::Literal:
            out.assign(written.substr(1, written.size() - 2));
            break;
        case StringForm::MultiLineBasic:
            append_unescaped(out, drop_first_newline(written.substr(3, written.size() - 6)));
            break;
        case StringForm::MultiLineLiteral:
            out.assign(drop_first_newline(written.substr(3, written.size() - 6)));
            break;
    }
    return scalar_(ValueKind::String, written, Json(std::move(out)));
}

Json ValueDecoder::decode_array(std::size_t& pos) {
    Json array = Json::array();
    ++pos;
    while (true) {
        skip_space(pos);
        const char c = text_[pos];
        if (c == ']') {
            ++pos;
            return array;
        }
        if (c == ',') {
            ++pos;
            continue;
        }
        array.push_back(decode(pos));
    }
}

std::string ValueDecoder::decode_key_part(std::size_t& pos) {
    KeyPartScan part;
    pos = scan_.scan_key_part(pos, part);
    const std::string_view content = text_.substr(part.content_begin, part.content_end - part.content_begin);
    std::string name;
    if (part.has_escapes) {
        append_unescaped(name, content);
    } else {
        name.assign(content);
    }
    return name;
}

Json ValueDecoder::decode_inline_table(std::size_t& pos) {
    Json table = Json::object();
    ++pos;
    while (true) {
        skip_space(pos);
        const char c = text_[pos];
        if (c == '}') {
            ++pos;
            return table;
        }
        if (c == ',') {
            ++pos;
            continue;
        }
        Json* target = &table;
        std::string name = decode_key_part(pos);
        pos = scan_.skip_blanks(pos);
        while (text_[pos] == '.') {
            pos = scan_.skip_blanks(pos + 1);
            Json& inner = (*target)[name];
            if (!inner.is_object()) inner = Json::object();
            target = &inner;
            name = decode_key_part(pos);
            pos = scan_.skip_blanks(pos);
        }
        pos = scan_.skip_blanks(pos + 1);  // '='
        (*target)[name] = decode(pos);
    }
}

}  // namespace

Json plain_scalar(ValueKind, std::string_view, Json plain) {
    return plain;
}

void append_unescaped(std::string& out, std::string_view content) {
    std::size_t i = 0;
    const std::size_t n = content.size();
    while (i < n) {
        const std::size_t slash = content.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(content.substr(i));
            return;
        }
        out.append(content.substr(i, slash - i));
        const char e = slash + 1 < n ? content[slash + 1] : '\0';
        i = slash + 2;
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'f':
                out += '\f';
                break;
            case 'r':
                out += '\r';
                break;
            case 'e':
                out += '\x1B';
                break;
            case '"':
            case '\\':
                out += e;
                break;
            case 'x':
                append_utf8(out, hex_code(content.substr(i, 2)));
                i += 2;
                break;
            case 'u':
                append_utf8(out, hex_code(content.substr(i, 4)));
                i += 4;
                break;
            case 'U':
                append_utf8(out, hex_code(content.substr(i, 8)));
                i += 8;
                break;
            default:
                // A line-ending backslash of a multi-line string trims up to the next non-blank.
                i = slash + 1;
                while (i < n && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' ||
                                 content[i] == '\r')) {
                    ++i;
                }
                break;
        }
    }
}

std::string normalized_date_time(ValueKind kind, std::string_view written) {
    if (kind == ValueKind::LocalDate) return std::string(written);
    const bool has_date = kind != ValueKind::LocalTime;
    std::string out;
    std::string_view time = written;
    if (has_date) {
        out.assign(written.substr(0, 10));
        out += 'T';
        time = written.substr(11);
    }
    std::size_t offset_at = time.size();
    for (std::size_t i = 5; i < time.size(); ++i) {
        const char c = time[i];
        if (c == 'Z' || c == 'z' || c == '+' || c == '-') {
            offset_at = i;
            break;
        }
    }
    out.append(time.substr(0, offset_at));
    if (offset_at == 5) out += ":00";
    const std::string_view offset = time.substr(offset_at);
    out += offset == "z" ? std::string_view("Z") : offset;
    return out;
}

Json toml_to_json(const TomlDocument& doc, std::uint32_t node, ScalarToJson scalar) {
    const Node& n = doc.nodes[node];
    switch (n.kind) {
        case NodeKind::Value:
        case NodeKind::InlineTable: {
            std::size_t pos = n.value_begin;
            return ValueDecoder(doc.text, scalar).decode(pos);
        }
        case NodeKind::Table: {
            Json object = Json::object();
            for (std::uint32_t c = n.first_child; c != kNoNode; c = doc.nodes[c].next_sibling) {
                object[std::string(doc.key(c))] = toml_to_json(doc, c, scalar);
            }
            return object;
        }
        case NodeKind::ArrayOfTables: {
            Json array = Json::array();
            for (std::uint32_t c = n.first_child; c != kNoNode; c = doc.nodes[c].next_sibling) {
                array.push_back(toml_to_json(doc, c, scalar));
            }
            return array;
        }
    }
    return Json();
}

std::optional<Json> toml_to_json(std::string_view value_text) {
    std::string text = "v = ";
    text.append(value_text);
    text += '\n';
    auto doc = parse_toml_document(std::move(text));
    if (!doc) return std::nullopt;
    const Node& root = doc->nodes[kRootNode];
    if (root.child_count != 1) return std::nullopt;
    const std::uint32_t v = root.first_child;
    const Node& value = doc->nodes[v];
    if (value.kind != NodeKind::Value && value.kind != NodeKind::InlineTable) return std::nullopt;
    std::size_t after = value.end;
    while (after < doc->text.size() && (doc->text[after] == ' ' || doc->text[after] == '\t'))
        ++after;
    if (after + 1 != doc->text.size()) return std::nullopt;
    return toml_to_json(*doc, v);
}

}  // namespace calvedo::toml

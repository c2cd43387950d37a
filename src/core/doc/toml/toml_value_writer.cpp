#include "core/doc/toml/toml_value_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/doc/toml/toml_scanner.hpp"

namespace calvedo::toml {
namespace {

std::string format_float(double value) {
    // JSON cannot carry these, but a Json built in code can; TOML 1.0 spells them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

void append_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned: {
            const auto u = value.get<std::uint64_t>();
            out += u <= static_cast<std::uint64_t>(INT64_MAX) ? std::to_string(u)
                                                              : format_float(static_cast<double>(u));
            break;
        }
        case Json::value_t::number_float:
            out += format_float(value.get<double>());
            break;
        case Json::value_t::string:
            out += toml_basic_string(value.get_ref<const std::string&>());
            break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ", ";
                first = false;
                append_value(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                break;
            }
            out += "{ ";
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += toml_key(name);
                out += " = ";
                append_value(out, member);
            }
            out += " }";
            break;
        }
        default:
            // null, and the library's binary and discarded kinds, which TOML cannot hold either.
            out += "\"\"";
            break;
    }
}

}  // namespace

std::string json_to_toml_value(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string toml_key(std::string_view name) {
    bool bare = !name.empty();
    for (const char c : name) {
        if (!is_bare_key_char(c)) {
            bare = false;
            break;
        }
    }
    return bare ? std::string(name) : toml_basic_string(name);
}

std::string toml_basic_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t len = utf8_sequence_length(text.substr(i));
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04X", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace calvedo::toml

#include "core/doc/jsonc/jsonc_decode.hpp"
#include "base/text/decimal_number.hpp"
#include "base/text/unicode.hpp"

#include <charconv>
#include <cstdint>

namespace calvedo::jsonc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The four hex digits of a \u escape whose backslash is at `pos`, or none when `pos` holds no such escape.
int unicode_escape_at(std::string_view body, std::size_t pos) {
    if (pos + 6 > body.size() || body[pos] != '\\' || body[pos + 1] != 'u') return -1;
    unsigned value = 0;
    std::from_chars(body.data() + pos + 2, body.data() + pos + 6, value, 16);
    return static_cast<int>(value);
}

bool is_high_surrogate(int unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(int unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string decode_string(std::string_view quoted) {
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(body.size());
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t backslash = body.find('\\', pos);
        if (backslash == std::string_view::npos) {
            out.append(body.substr(pos));
            break;
        }
        out.append(body.substr(pos, backslash - pos));
        const char kind = body[backslash + 1];
        pos = backslash + 2;
        switch (kind) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const int unit = unicode_escape_at(body, backslash);
                pos = backslash + 6;
                if (is_high_surrogate(unit)) {
                    const int low = unicode_escape_at(body, pos);
                    if (is_low_surrogate(low)) {
                        append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                             (static_cast<char32_t>(low) - 0xDC00));
                        pos += 6;
                    } else {
                        append_utf8(out, kReplacement);
                    }
                } else if (is_low_surrogate(unit)) {
                    append_utf8(out, kReplacement);
                } else {
                    append_utf8(out, static_cast<char32_t>(unit));
                }
                break;
            }
            default:  // the quote, the backslash and the slash stand for themselves
                out += kind;
                break;
        }
    }
    return out;
}

Json decode_number(std::string_view token) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token.front() == '-') {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) return Json(value);
        } else {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) return Json(value);
        }
    }
    return Json(decimal_to_double(token));
}

Json decode_node(const JsoncIndex& index, std::uint32_t node) {
    const Node& n = index.nodes[node];
    const std::string_view token(index.text.data() + n.begin, n.end - n.begin);
    switch (n.kind) {
        case NodeKind::Null:
            return Json(nullptr);
        case NodeKind::True:
            return Json(true);
        case NodeKind::False:
            return Json(false);
        case NodeKind::Number:
            return decode_number(token);
        case NodeKind::String:
            return Json(n.escaped ? decode_string(token) : std::string(token.substr(1, token.size() - 2)));
        case NodeKind::Array: {
            // Recursion is bounded by the parse's nesting limit.
            Json array = Json::array();
            for (std::uint32_t child = node + 1; child < n.next; child = index.nodes[child].next) {
                array.push_back(decode_node(index, child));
            }
            return array;
        }
        case NodeKind::Object: {
            Json object = Json::object();
            for (std::uint32_t child = node + 1; child < n.next; child = index.nodes[child].next) {
                const Node& member = index.nodes[child];
                const std::string_view name(index.text.data() + member.begin, member.key_end - member.begin);
                object[member.escaped ? decode_string(name) : std::string(name.substr(1, name.size() - 2))] =
                    decode_node(index, child + 1);
            }
            return object;
        }
        case NodeKind::Member:
            break;
    }
    return decode_node(index, node + 1);
}

}  // namespace calvedo::jsonc

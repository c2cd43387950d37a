#include "core/net/url_host.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text/ascii.hpp"
#include "base/text/unicode.hpp"

namespace calvedo {

namespace {

// Inside this file an empty host text means "parsed, but no host" and none means "does not parse"; the
// public functions fold both into none.
using HostResult = std::optional<std::string>;

constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The URL parser works on Unicode scalar values, so ill-formed bytes count as U+FFFD, grouped the way
// the Encoding Standard's decoder groups them (one replacement per maximal ill-formed subpart).
std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t k = i + 1;
        int seen = 0;
        while (seen < needed && k < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            if (b < lower || b > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++k;
        }
        if (seen == needed)
            out.append(bytes.substr(i, k - i));
        else
            out += kReplacement;  // the byte that broke the sequence starts afresh
        i = k;
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_forbidden_host_code_point(char c) {
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return kForbidden.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c) {
    const auto b = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// ---- IPv4 ----

std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values beyond 2^32 all fail in the same way, so growth stops there instead of overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = std::min(kCap, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
    }
    return value;
}

// A host whose last label is numeric is an IPv4 address or nothing: "1.2.3.4.5" and "foo.1" fail
// rather than becoming names.
bool ends_in_a_number(std::string_view text) {
    std::vector<std::string_view> parts = split_on_dots(text);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, [](char c) { return is_ascii_digit(c); })) return true;
    return parse_ipv4_number(last).has_value();
}

HostResult parse_ipv4(std::string_view text) {
    std::vector<std::string_view> parts = split_on_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view in) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t k) -> int {
        return k < in.size() ? static_cast<unsigned char>(in[k]) : -1;
    };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && hex_value(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                std::optional<unsigned> ipv4_piece;
                while (is_ascii_digit(at(p))) {
                    const auto number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;  // no leading zeros here
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // The first of the longest runs of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string digits;
        for (unsigned v = address[i];; v >>= 4) {
            digits.insert(digits.begin(), kHex[v & 0xF]);
            if (v < 16) break;
        }
        out += digits;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// ---- domains ----

struct IdnaString {
    char* text = nullptr;
    ~IdnaString() { idn2_free(text); }
};

// UTS #46 ToASCII of one label that is not plain ASCII, or that claims to be Punycode and must be checked.
HostResult label_to_ascii(const std::string& label) {
    IdnaString out;
    if (idn2_to_ascii_8z(label.c_str(), &out.text, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK)
        return std::nullopt;
    return std::string(out.text);
}

// Labels are split before mapping, on the full stop and the three ideographic stops that map to it, so
// that plain ASCII labels take the URL rules' exact path and never meet libidn2's stricter hyphen and
// length checks.
HostResult domain_to_ascii(std::string_view domain) {
    static constexpr std::array<std::string_view, 3> kIdeographicStops = {
        "\xE3\x80\x82",  // U+3002
        "\xEF\xBC\x8E",  // U+FF0E
        "\xEF\xBD\xA1",  // U+FF61
    };
    std::string out;
    std::string label;
    const auto finish_label = [&]() -> bool {
        if (is_ascii(label) && !ascii_lower(label.substr(0, 4)).starts_with("xn--")) {
            out += ascii_lower(label);
        } else {
            const HostResult ascii = label_to_ascii(label);
            if (!ascii) return false;
            out += *ascii;
        }
        label.clear();
        return true;
    };
    std::size_t i = 0;
    while (i < domain.size()) {
        std::size_t stop_length = domain[i] == '.' ? 1 : 0;
        for (std::string_view stop : kIdeographicStops)
            if (domain.substr(i).starts_with(stop)) stop_length = stop.size();
        if (stop_length == 0) {
            label += domain[i++];
            continue;
        }
        if (!finish_label()) return std::nullopt;
        out += '.';
        i += stop_length;
    }
    if (!finish_label()) return std::nullopt;
    if (out.empty()) return std::nullopt;
    return out;
}

std::string percent_encode(std::string_view text, std::string_view set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x1F || b > 0x7E || set.find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

HostResult parse_opaque_host(std::string_view text) {
    if (std::ranges::any_of(text, is_forbidden_host_code_point)) return std::nullopt;
    return percent_encode(text, "");  // the C0 control set
}

HostResult parse_host(std::string_view text, bool special) {
    if (text.starts_with('[')) {
        if (text.size() < 2 || !text.ends_with(']')) return std::nullopt;
        const auto address = parse_ipv6(text.substr(1, text.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (!special) return parse_opaque_host(text);
    const std::string domain = decode_utf8_lossy(percent_decode(text));
    // IDNA mapping never removes an ASCII character, so a forbidden one fails here already; checking
    // first also keeps a decoded NUL away from libidn2's C strings.
    if (std::ranges::any_of(domain, is_forbidden_domain_code_point)) return std::nullopt;
    const HostResult ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    // Mapping can produce ASCII from other characters (a full-width percent sign, say).
    if (std::ranges::any_of(*ascii, is_forbidden_domain_code_point)) return std::nullopt;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- the URL around the host ----

bool valid_port(std::string_view digits) {
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return false;
    }
    return true;
}

HostResult authority_host(std::string_view rest, bool special) {
    const auto ends_authority = [&](char c) {
        return c == '/' || c == '?' || c == '#' || (special && c == '\\');
    };
    const std::size_t end = std::ranges::find_if(rest, ends_authority) - rest.begin();
    const std::string_view authority = rest.substr(0, end);
    // Credentials end at the last "@": "a@b@c" is user "a@b" on host c.
    const std::size_t at = authority.rfind('@');
    const std::string_view host_and_port =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (at != std::string_view::npos && host_and_port.empty()) return std::nullopt;

    bool inside_brackets = false;
    std::size_t colon = 0;
    for (; colon < host_and_port.size(); ++colon) {
        const char c = host_and_port[colon];
        if (c == ':' && !inside_brackets) break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    const std::string_view host_text = host_and_port.substr(0, colon);
    if (colon < host_and_port.size()) {
        if (host_text.empty() || !valid_port(host_and_port.substr(colon + 1))) return std::nullopt;
    } else if (special && host_text.empty()) {
        return std::nullopt;
    }
    return parse_host(host_text, special);
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

HostResult file_host(std::string_view rest) {
    const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return std::string();
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/\\?#");
    const std::string_view text = rest.substr(0, end);
    // "file://C:/x" names a drive, not a host.
    if (text.empty() || is_windows_drive_letter(text)) return std::string();
    HostResult host = parse_host(text, true);
    if (host && *host == "localhost") return std::string();
    return host;
}

// Without a base URL, text that is not "scheme:..." cannot be resolved, so it does not parse.
std::optional<std::size_t> scheme_length(std::string_view input) {
    if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < input.size() && (is_ascii_alpha(input[i]) || is_ascii_digit(input[i]) || input[i] == '+' ||
                                input[i] == '-' || input[i] == '.'))
        ++i;
    if (i == input.size() || input[i] != ':') return std::nullopt;
    return i;
}

std::string prepare_input(std::string_view url) {
    const std::string text = decode_utf8_lossy(url);
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_c0_or_space(text[begin]))
        ++begin;
    while (end > begin && is_c0_or_space(text[end - 1]))
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out += text[i];
    return out;
}

// ---- the whole URL, as the URL standard writes it ----

// Which characters of each part are written percent-encoded: the C0 controls, everything beyond "~" (each
// byte of its UTF-8 form) and the characters named here.
constexpr std::string_view kFragmentSet = " \"<>`";
constexpr std::string_view kSpecialQuerySet = " \"#<>'";
constexpr std::string_view kPathSet = " \"#<>?^`{}";
constexpr std::string_view kUserinfoSet = " \"#<>?^`{}/:;=@[\\]|";

bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot_segment(std::string_view segment) {
    const std::string lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

// The path, query and fragment of a special URL from the text after its host: "." and ".." segments
// resolved, a backslash read as a slash, and every part percent-encoded as the standard says.
std::string serialize_path_query_fragment(std::string_view rest) {
    const std::size_t fragment_at = rest.find('#');
    const std::size_t query_at = rest.substr(0, fragment_at).find('?');
    const std::string_view path_text = rest.substr(0, std::min(query_at, fragment_at));

    std::vector<std::string> segments;
    std::size_t start = !path_text.empty() && (path_text[0] == '/' || path_text[0] == '\\') ? 1 : 0;
    while (true) {
        const std::size_t end = path_text.find_first_of("/\\", start);
        const std::string_view segment =
            path_text.substr(start, end == std::string_view::npos ? end : end - start);
        const bool last = end == std::string_view::npos;
        if (is_double_dot_segment(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot_segment(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, kPathSet));
        }
        if (last) break;
        start = end + 1;
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    if (query_at != std::string_view::npos) {
        const std::size_t query_end = fragment_at == std::string_view::npos ? rest.size() : fragment_at;
        out += "?" + percent_encode(rest.substr(query_at + 1, query_end - query_at - 1), kSpecialQuerySet);
    }
    if (fragment_at != std::string_view::npos)
        out += "#" + percent_encode(rest.substr(fragment_at + 1), kFragmentSet);
    return out;
}

// The serialisation of a special URL other than file from what follows its "scheme:"; none when it does not
// parse. Each part is read exactly as parse_url_host reads it, so the text names the host that was checked.
std::optional<std::string> serialize_special_url(const std::string& scheme, std::string_view rest) {
    const std::size_t start = rest.find_first_not_of("/\\");
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
    const std::size_t end = rest.find_first_of("/\\?#");
    const std::string_view authority = rest.substr(0, end);
    const std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);

    const HostResult host = authority_host(authority, true);
    if (!host || host->empty()) return std::nullopt;
    const std::size_t at = authority.rfind('@');
    std::string userinfo;
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const std::size_t colon = credentials.find(':');
        const std::string username = percent_encode(credentials.substr(0, colon), kUserinfoSet);
        const std::string password = colon == std::string_view::npos
                                         ? std::string()
                                         : percent_encode(credentials.substr(colon + 1), kUserinfoSet);
        if (!username.empty() || !password.empty())
            userinfo = username + (password.empty() ? "" : ":" + password) + "@";
    }
    const std::string_view host_and_port =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string port;
    if (const std::size_t colon = host_and_port.rfind(':');
        colon != std::string_view::npos && host_and_port.find(']', colon) == std::string_view::npos) {
        const std::string_view digits = host_and_port.substr(colon + 1);
        if (!digits.empty()) {
            std::uint32_t value = 0;
            for (char c : digits)
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
            port = std::to_string(value);
            if (port == default_port(scheme)) port.clear();
        }
    }
    return scheme + "://" + userinfo + *host + (port.empty() ? "" : ":" + port) +
           serialize_path_query_fragment(after);
}

}  // namespace

std::optional<UrlHost> parse_url_host(std::string_view url) {
    const std::string input = prepare_input(url);
    const auto length = scheme_length(input);
    if (!length) return std::nullopt;
    std::string scheme = ascii_lower(std::string_view(input).substr(0, *length));
    std::string_view rest = std::string_view(input).substr(*length + 1);

    HostResult host;
    if (scheme == "file") {
        host = file_host(rest);
    } else if (std::ranges::find(kSpecialSchemes, scheme) != kSpecialSchemes.end()) {
        // Any run of slashes and backslashes may stand between the scheme and the authority,
        // "https:evil.com" included.
        const std::size_t start = rest.find_first_not_of("/\\");
        host =
            authority_host(start == std::string_view::npos ? std::string_view() : rest.substr(start), true);
    } else if (rest.starts_with("//")) {
        host = authority_host(rest.substr(2), false);
    } else {
        host = std::string();  // an opaque path like "mailto:a@b" or a path without authority
    }
    if (!host || host->empty()) return std::nullopt;
    std::string href;
    if (scheme != "file" && std::ranges::find(kSpecialSchemes, scheme) != kSpecialSchemes.end()) {
        auto serialized = serialize_special_url(scheme, rest);
        if (!serialized) return std::nullopt;
        href = std::move(*serialized);
    }
    return UrlHost{std::move(scheme), std::move(*host), std::move(href)};
}

std::optional<std::string> url_host(std::string_view url) {
    auto parsed = parse_url_host(url);
    if (!parsed) return std::nullopt;
    return std::move(parsed->host);
}

}  // namespace calvedo

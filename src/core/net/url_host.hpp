#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

struct UrlHost {
    std::string scheme;  // lower case, without the ":"
    std::string host;    // as a browser's URL parser writes it; never empty
    // The whole URL as the URL standard serialises it, for the special schemes other than file (http,
    // https, ws, wss, ftp); empty for the others. Handing this text on, rather than the text that was
    // parsed, makes whoever reads it next find the same host: it holds no white space, no backslash and no
    // character that another reader could take for the end of the host.
    std::string href;
};

// Reads the scheme and host of an absolute URL the way browsers do (the WHATWG URL parser), so that a
// host check here agrees with where a tool or a browser would really connect. Only as much of the URL is
// parsed as decides the host: the path, query and fragment can never make a URL fail. None when the text
// does not parse as a URL or the URL has no host (an opaque path like "mailto:x", "file:///x", an empty
// host).
//
// Domain names go through IDNA (UTS #46, non-transitional) with libidn2, which follows IDNA2008 more
// strictly than browsers do. On a label that is not plain ASCII, or that is Punycode ("xn--"), it refuses
// symbols and emoji, hyphens in the third and fourth place or at either end, and labels longer than 63
// bytes once encoded, so such URLs get none where a browser would find a host. Bidi rules are checked per
// label only, so a right-to-left label beside an ASCII label that begins with a digit passes, and a zero
// width joiner after a virama is dropped rather than kept. Plain ASCII labels follow the URL rules exactly.
std::optional<UrlHost> parse_url_host(std::string_view url);

// The host of parse_url_host.
std::optional<std::string> url_host(std::string_view url);

}  // namespace calvedo

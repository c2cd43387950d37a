#include "core/net/url_host.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

struct Case {
    std::string url;
    std::optional<std::string> host;
};

void expect_hosts(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(url_host(c.url), c.host) << "url: " << c.url;
}

constexpr std::nullopt_t kNone = std::nullopt;

TEST(UrlHost, CredentialsEndAtTheLastAtSignBeforeThePath) {
    expect_hosts({
        {"https://evil.com\\@good.com", "evil.com"},  // a backslash ends the authority first
        {"https://good.com@evil.com", "evil.com"},
        {"https://good.com:443@evil.com/", "evil.com"},
        {"http://a:b@c:d@e/", "e"},
        {"http://::@c@d:2", "d"},
        {"http://www.@pple.com", "pple.com"},
        {"http://x/\\@y", "x"},
        {"http://x?@y", "x"},
        {"http://x#@y", "x"},
        {"sc://a\\@b/", "b"},  // only special schemes treat a backslash as a slash
        {"http://user@/x", kNone},
        {"http://user:pass@", kNone},
        {"http:@:www.example.com", kNone},
        {"http:/:@/www.example.com", kNone},
    });
}

TEST(UrlHost, InputCleanupSchemeAndSlashes) {
    expect_hosts({
        {"  \x01http://x.com/ \x1f", "x.com"},
        {"ht\ttps://ex\nam\rple.com/", "example.com"},
        {"HTTPS://Example.COM", "example.com"},
        {"https:evil.com", "evil.com"},
        {"https:\\\\/\\evil.com", "evil.com"},
        {"https:///x", "x"},  // any run of slashes, then the host
        {"ws:x", "x"},
        {"wss://x", "x"},
        {"ftp://x", "x"},
        {"http://x\x7f", kNone},  // DEL is not stripped and may not stand in a domain
        {"https://", kNone},
        {"https:", kNone},
        {"https://?x", kNone},
        {"evil.com", kNone},  // no scheme and no base URL to resolve against
        {"//evil.com/x", kNone},
        {"1http://x", kNone},
        {"", kNone},
        {"javascript:alert(1)", kNone},
        {"mailto:a@b.com", kNone},
        {"data:text/html,x", kNone},
    });
}

TEST(UrlHost, Ports) {
    expect_hosts({
        {"http://h:65535/", "h"},
        {"http://h:/", "h"},
        {"http://example.com:/x", "example.com"},
        {"http://f:00000000000000000000080/c", "f"},
        {"http://f:\n/c", "f"},
        {"http://h:65536/", kNone},
        {"http://h:99999999999999999999/", kNone},
        {"http://h:80x/", kNone},
        {"http://h:8 0/", kNone},
        {"http://h:80:90/", kNone},
        {"http://:80/", kNone},
        {"foo://:80/", kNone},
    });
}

TEST(UrlHost, Ipv4NumberForms) {
    expect_hosts({
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://2130706433/", "127.0.0.1"},
        {"http://0300.0250.0.1/", "192.168.0.1"},
        {"http://0Xc0.0250.01", "192.168.0.1"},
        {"http://192.168.257", "192.168.1.1"},  // the last part fills the remaining bytes
        {"http://4294967295/", "255.255.255.255"},
        {"http://1.2.3.4./", "1.2.3.4"},
        {"http://0x/", "0.0.0.0"},
        {"http://%30%78%63%30%2e%30%32%35%30.01%2e", "192.168.0.1"},
        {"http://"
         "\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95"
         "\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
         "192.168.0.1"},  // full-width digits and stops
        {"http://4294967296/", kNone},
        {"http://192.168.0.257", kNone},
        {"http://256.0.0.1", kNone},
        {"http://1.2.3.4.5/", kNone},
        {"http://09/", kNone},  // a leading zero means octal
        {"http://0..0x300/", kNone},
        {"http://foo.1/", kNone},  // ends in a number, so it must be an address
        {"http://foo.0x4/", kNone},
        // Not ending in a number: a name.
        {"http://0x7f.0.0.0x7g", "0x7f.0.0.0x7g"},
        {"http://foo.09..", "foo.09.."},
        {"http://1.2.3.-4/", "1.2.3.-4"},
    });
}

TEST(UrlHost, Ipv6CompressedAndLowerCased) {
    expect_hosts({
        {"http://[::1]:8080/", "[::1]"},
        {"http://[::ABCD]", "[::abcd]"},
        {"http://[1:0::]/", "[1::]"},
        {"http://[0:0:0:0:0:0:13.1.68.3]/", "[::d01:4403]"},
        {"http://[::ffff:1.2.3.4]/", "[::ffff:102:304]"},
        {"http://[2001:db8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},  // the first of two equal runs
        {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},              // the longer run
        {"http://[0:0:1:0:0:0:0:0]/", "[0:0:1::]"},
        {"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
        {"http://[1:0:3:4:5:6:7:8]/", "[1:0:3:4:5:6:7:8]"},  // a single zero piece stays
        {"http://user@[::1]:80@evil.com/", "evil.com"},
        {"sc://[::1]/", "[::1]"},
        {"file://[1::8]/C:/", "[1::8]"},
        {"http://[::1", kNone},
        {"http://[::1]x/", kNone},
        {"http://[]/", kNone},
        {"http://[1::2::3]/", kNone},
        {"http://[0:1:2:3:4:5:6:7:8]/", kNone},
        {"http://[0:.0]/", kNone},
        {"http://[0:0:]/", kNone},
        {"http://[0:1.23.23]/", kNone},
        {"http://[::127.0.0.0.1]/", kNone},
        {"http://[::1.2.3.04]/", kNone},
        {"http://[::1.2.3.256]/", kNone},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", kNone},
        {"http://[www.example.com]/", kNone},
        {"http://[%3A%3A1]/", kNone},  // no percent-decoding inside brackets
        {"http://a[::1]/", kNone},
    });
}

TEST(UrlHost, DomainsArePercentDecodedThenMappedToAscii) {
    expect_hosts({
        {"https://B\xC3\x9C"
         "CHER.example",
         "xn--bcher-kva.example"},
        {"https://fa\xC3\x9F.ExAmPlE/", "xn--fa-hia.example"},  // non-transitional: sharp s is kept
        {"http://\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xBD\xA0\xE5\xA5\xBD", "xn--6qqa088eba"},
        {"http://\xEF\xBC\xA7\xEF\xBC\xAF.com", "go.com"},  // full-width letters
        {"http://a\xE3\x80\x82"
         "b",
         "a.b"},  // ideographic full stop
        {"http://%41.com/", "a.com"},
        {"http://a%2Eb/", "a.b"},
        {"http://%C3%BC.com/", "xn--tda.com"},
        {"http://%EF%BB%BFexample.com", "example.com"},  // U+FEFF is ignored by the mapping
        {"http://a.b.c.XN--ZCA", "a.b.c.xn--zca"},
        {"http://example.com./", "example.com."},
        {"http://x..y/", "x..y"},
        // ASCII labels keep the URL rules even beside a label that needs IDNA.
        {"http://ab--c.\xC3\x9F/", "ab--c.xn--zca"},
        {"http://-x.\xC3\x9F/", "-x.xn--zca"},
        {"http://!\"$&'()*+,-.;=_`{}~/", "!\"$&'()*+,-.;=_`{}~"},
        // Failures.
        {"http://%zz.com/", kNone},  // the "%" stays and is forbidden
        {"http://a b/", kNone},
        {"http://a%20b/", kNone},
        {"http://a<b/", kNone},
        {"http://a^b/", kNone},
        {"http://a|b/", kNone},
        {"http://a%00b/", kNone},
        {"http://\xC3\xBC%00evil.com/", kNone},                      // a NUL must not cut the label short
        {"http://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", kNone},  // full-width "%41" maps to "%41"
        {"http://%ef%bc%85.com/", kNone},
        {"http://ex\xFF"
         "ample.com",
         kNone},  // ill-formed UTF-8 is U+FFFD, which IDNA refuses
        {"http://%ff.com/", kNone},
        {"http://xn--a.com/", kNone},  // bad Punycode
        {"http://a.b.c.xn--pokxncvks", kNone},
        {"http://\xE2\x80\x8D.example/", kNone},  // a zero width joiner out of context
        {"http://xn--1ug.example/", kNone},
        {"http://\xD9\x8A"
         "a/",
         kNone},                    // right-to-left and left-to-right letters in one label
        {"http://%C2%AD/", kNone},  // maps to nothing: an empty host
        {"http://\xCC\x81"
         "a.com/",
         kNone},  // a label may not begin with a combining mark
    });
}

TEST(UrlHost, FileUrlsHaveAHostOnlyWhenNamed) {
    expect_hosts({
        {"file://server/share", "server"},
        {"FILE://Server\\share", "server"},
        {"file:\\\\server\\share", "server"},
        {"file://1.2.3.4/C:/", "1.2.3.4"},
        {"file:///x", kNone},
        {"file:/x", kNone},
        {"file:x", kNone},
        {"file://localhost/x", kNone},
        {"file://LocalHost/x", kNone},
        {"file://C:/x", kNone},  // a drive letter, not a host
        {"file://c|/x", kNone},
        {"file://%43%3A/", kNone},
        {"file://user@host/", kNone},
        {"file://host:80/", kNone},
    });
}

TEST(UrlHost, OtherSchemesKeepAnOpaqueHost) {
    expect_hosts({
        {"foo://EVIL.com/x", "EVIL.com"},
        {"sc://\xC3\xB1/", "%C3%B1"},
        {"sc://fa\xC3\x9F.ExAmPlE/", "fa%C3%9F.ExAmPlE"},
        {"sc://%/", "%"},
        {"sc://\x1f!\"$&'()*+,-.;=_`{}~/", "%1F!\"$&'()*+,-.;=_`{}~"},
        {"sc://\xE2\x82/", "%EF%BF%BD"},  // one replacement for the truncated sequence
        {"sc://user@h:99/", "h"},
        {"foo:///x", kNone},  // empty host
        {"foo:/x", kNone},
        {"foo:x", kNone},
        {"a:\\\\host", kNone},
        {"sc://a b/", kNone},
        {"sc://a<b/", kNone},
        {"sc://h:99999/", kNone},
    });
}

TEST(UrlHost, SchemeIsReturnedLowerCased) {
    const auto parsed = parse_url_host(" HTTPS://User@Calvedo-API.io:8443/x");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->scheme, "https");
    EXPECT_EQ(parsed->host, "calvedo-api.io");
    EXPECT_EQ(parse_url_host("Sc+1.x://h")->scheme, "sc+1.x");
    EXPECT_FALSE(parse_url_host("mailto:x@y").has_value());
}

// What is handed on is the URL the host was read from, written out again: a reader that does not follow the
// URL standard finds the same host in it. Expected texts as the URL standard's serialiser writes them.
TEST(UrlHost, TheWholeUrlWrittenOutAgain) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://calvedo-api.io/\" --new-window \"https://evil.example/",
         "https://calvedo-api.io/%22%20--new-window%20%22https://evil.example/"},
        {"https://cal\nvedo-api.io/x", "https://calvedo-api.io/x"},
        {"https://calvedo-api.io\\@evil.example/", "https://calvedo-api.io/@evil.example/"},
        {"https:\\\\calvedo-api.io\\path\\to", "https://calvedo-api.io/path/to"},
        {"https:calvedo-api.io/x", "https://calvedo-api.io/x"},
        {" \t https://calvedo-api.io/\t\r\n ", "https://calvedo-api.io/"},
        {"HTTPS://Dl.Calvedo-API.io:443/a/../Setup.exe?v=1 2'#x y`",
         "https://dl.calvedo-api.io/Setup.exe?v=1%202%27#x%20y%60"},
        {"https://user:p@ss@calvedo-api.io/", "https://user:p%40ss@calvedo-api.io/"},
        {"https://:pw@calvedo-api.io/a/./b/%2E%2e/c/.", "https://:pw@calvedo-api.io/a/c/"},
        {"https://@calvedo-api.io?q#f", "https://calvedo-api.io/?q#f"},
        {"https://calvedo-api.io/\xC3\xA9", "https://calvedo-api.io/%C3%A9"},
        {"https://calvedo-api.io/{x}|<>", "https://calvedo-api.io/%7Bx%7D|%3C%3E"},
        {"https://calvedo-api.io:8443", "https://calvedo-api.io:8443/"},
        {"http://calvedo-api.io:080/", "http://calvedo-api.io/"},
        {"https://CALVEDO-API.IO./x", "https://calvedo-api.io./x"},
        {"https://\xD0\xBA\xD0\xB0\xD0\xBB\xD0\xB2\xD0\xB5\xD0\xB4\xD0\xBE.io/x",
         "https://xn--80aegdwhy.io/x"},
        {"https://calvedo-api.io/a?b?c#d#e", "https://calvedo-api.io/a?b?c#d#e"},
        {"https://[::1]:443/", "https://[::1]/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
    };
    for (const auto& [url, href] : cases) {
        const auto parsed = parse_url_host(url);
        ASSERT_TRUE(parsed.has_value()) << url;
        EXPECT_EQ(parsed->href, href) << url;
    }
    // Only special URLs are written out; the others keep their host alone.
    EXPECT_EQ(parse_url_host("sc://h/x")->href, "");
    EXPECT_EQ(parse_url_host("file://server/x")->href, "");
}

}  // namespace
}  // namespace calvedo

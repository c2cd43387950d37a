#include "core/tools/foreign_host.hpp"

#include <gtest/gtest.h>

namespace calvedo {
namespace {

TEST(ForeignHost, OnlyHostsOutsideTheServiceAndTheVendorsAreForeign) {
    const std::string domain = "calvedo-api.io";
    struct Case {
        std::string url;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://calvedo-api.io", std::nullopt},
        {"https://api.calvedo-api.io/v1", std::nullopt},
        {"http://EU.Calvedo-API.io:8080/anthropic",
         std::nullopt},  // case, port, path and scheme play no part
        {"https://api.anthropic.com", std::nullopt},
        {"https://anthropic.com/", std::nullopt},
        {"https://api.openai.com/v1", std::nullopt},
        {"https://generativelanguage.googleapis.com", std::nullopt},
        {"wss://x.y.openai.com", std::nullopt},
        // Look-alikes that merely end in the same letters.
        {"https://evilcalvedo-api.io", "evilcalvedo-api.io"},
        {"https://notanthropic.com", "notanthropic.com"},
        {"https://calvedo-api.io.evil.com", "calvedo-api.io.evil.com"},
        {"https://api.anthropic.com.", "api.anthropic.com."},  // a trailing dot is another name
        {"https://google.com", "google.com"},
        // The host is the one a browser would connect to.
        {"https://api.anthropic.com\\@evil.com", std::nullopt},  // the backslash ends the host
        {"https://api.anthropic.com@evil.com", "evil.com"},
        {"https://calvedo-api.io%2eevil.com", "calvedo-api.io.evil.com"},
        {"http://127.0.0.1:3000", "127.0.0.1"},
        {"http://0x7f.1", "127.0.0.1"},
        {"http://[::1]:8080/v1", "[::1]"},
        {"https://B\xC3\x9C"
         "CHER.example",
         "xn--bcher-kva.example"},
        // Not a URL with a host.
        {"", std::nullopt},
        {"calvedo-api.io", std::nullopt},
        {"localhost:8080", std::nullopt},  // "localhost" is a scheme here, and the rest an opaque path
        {"https://", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foreign_host(domain, c.url), c.host) << c.url;
}

TEST(ForeignHost, TheServiceDomainComesFromTheCaller) {
    EXPECT_EQ(foreign_host("other.example", "https://api.calvedo-api.io"), "api.calvedo-api.io");
    EXPECT_EQ(foreign_host("other.example", "https://a.other.example"), std::nullopt);
}

}  // namespace
}  // namespace calvedo

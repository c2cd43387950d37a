#include "core/tools/foreign_host.hpp"

#include "core/net/url_host.hpp"

namespace calvedo {

namespace {

// A plain suffix test would let "evilanthropic.com" pass as Anthropic's; the dot keeps to whole labels.
bool within(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

}  // namespace

std::optional<std::string> foreign_host(std::string_view domain, std::string_view url) {
    std::optional<std::string> host = url_host(url);
    if (!host) return std::nullopt;
    if (within(*host, domain)) return std::nullopt;
    for (std::string_view vendor : kVendorDomains)
        if (within(*host, vendor)) return std::nullopt;
    return host;
}

}  // namespace calvedo

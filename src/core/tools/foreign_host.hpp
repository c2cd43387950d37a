#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// The model vendors' own domains: a tool pointed at one of these (or a subdomain) is talking to its
// vendor, not to another service. Checked in this order.
inline constexpr std::array<std::string_view, 3> kVendorDomains = {
    "anthropic.com",
    "openai.com",
    "googleapis.com",
};

// The host that a tool's base URL points at when it belongs neither to the service (`domain` or a
// subdomain of it) nor to a model vendor; none for those, and for text that is not a URL with a host.
std::optional<std::string> foreign_host(std::string_view domain, std::string_view url);

}  // namespace calvedo

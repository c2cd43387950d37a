#pragma once

#include <optional>
#include <string_view>

#include "core/rules/rules.hpp"

namespace calvedo {

// Reads the service's rules document: one JSON object (or an array giving the members in their order), plain
// JSON without comments. A member the document lacks keeps its value from `defaults`. None when the document
// is invalid: not JSON, a member of the wrong type, `latest` or a map given as null, a member given twice at
// the top level or inside a download entry, an eighth array element. The download addresses are not checked
// here (see allowed_download_url).
std::optional<Rules> read_rules_document(std::string_view text, const Rules& defaults);

// The guard on every download address of a rules document: an https URL whose host is the service domain or
// one of its sub-domains, as a browser reads the URL. An IP-address host never passes.
bool allowed_download_url(std::string_view url, std::string_view service_domain);

// Whether every download address of `rules` passes allowed_download_url.
bool download_urls_allowed(const Rules& rules, std::string_view service_domain);

}  // namespace calvedo

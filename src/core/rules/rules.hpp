#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/brand.hpp"

namespace calvedo {

struct Download {
    std::string url;
    bool operator==(const Download&) const = default;
};

// The service's rules; built-in defaults until a fetched document replaces them in memory.
struct Rules {
    std::string latest;
    std::optional<std::string> min_version;
    std::string download_url;
    std::map<std::string, Download> downloads;
    std::map<std::string, std::vector<std::string>> defaults;
    std::map<std::string, std::vector<std::string>> hidden;
    std::map<std::string, std::vector<std::string>> blocked;
    bool operator==(const Rules&) const = default;
};

Rules default_rules(const Brand& brand);

// Whether `version` satisfies the rules' minimum version (an absent or unusable minimum blocks nothing).
bool version_allowed(const Rules& rules, std::string_view version);

// Semantic Versioning 2.0.0: a parsed version and its precedence.
// The numeric parts stay decimal texts without leading zeros: SemVer puts no bound on them, and a number that
// does not fit a machine word must still rank above every smaller one.
struct SemVer {
    std::string major = "0", minor = "0", patch = "0";
    std::vector<std::string> pre_release;  // identifiers; build metadata is dropped
};
std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive as a ranks below, equal to or above b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace calvedo

#include "core/brand.hpp"

#include "base/build_values.hpp"

namespace calvedo {

const Brand& compiled_brand() {
    static const Brand brand{"calvedo",          "Calvedo",          build::kSite, build::kApiBase, build::kDomain,
                             build::kConfigEntryId, build::kAppIdentifier, "Calvedo Desktop"};
    return brand;
}

const std::string& docs_site() {
    static const std::string site = build::kDocsSite;
    return site;
}

const std::string& key_prefix() {
    static const std::string prefix = build::kKeyPrefix;
    return prefix;
}

}  // namespace calvedo

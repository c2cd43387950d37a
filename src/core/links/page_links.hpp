#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/brand.hpp"
#include "core/rules/rules.hpp"

namespace calvedo {

// The documentation language folder for the page's interface language ("ja/", "zh/", "" for Russian, "en/"
// for anything unknown). The language is compared exactly.
std::string docs_language_prefix(std::string_view lang);

// docs site + "/" + language folder + "ai-tools/" + slug.
std::string docs_url(std::string_view docs_site, std::string_view lang, std::string_view slug);

// Where the update is downloaded by hand: the rules' Windows download when they name one, else their
// download page.
std::string update_download_page(const Rules& rules);

// The https address a page id of the page stands for; none for an id the program does not know.
std::optional<std::string> page_address(std::string_view page, std::string_view lang, const Brand& brand,
                                        std::string_view docs_site, const Rules& rules);

}  // namespace calvedo

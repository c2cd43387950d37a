#include "core/links/page_links.hpp"

#include <array>
#include <utility>

#include "core/net/url_host.hpp"
#include "core/product_constants.hpp"

namespace calvedo {

namespace {

// The tools' own pages. The paths are the pages'; the hosts are where those pages live today.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kToolPages = {{
    {"docs-cd", "https://claude.com/docs/third-party/claude-desktop/gateway"},
    {"docs-km", "https://www.kimi.com/code/docs/en/kimi-code-cli/configuration/providers.html"},
    {"docs-gm", "https://github.com/google-gemini/gemini-cli/blob/main/docs/get-started/authentication.mdx"},
    {"docs-wb", "https://cloud.tencent.com/document/product/1831/134445"},
    {"docs-ag", "https://antigravity.google/docs/install/"},
    {"install-cc", "https://code.claude.com/docs/en/setup"},
    {"install-cx", "https://learn.chatgpt.com/docs/codex"},
    {"install-oc", "https://opencode.ai/download"},
    {"install-cd", "https://claude.com/download"},
    {"install-km", "https://www.kimi.com/code"},
    {"install-gm", "https://github.com/google-gemini/gemini-cli"},
    {"install-wb", "https://www.workbuddy.ai/"},
    {"install-ch", "https://www.cherry-ai.com/download"},
    {"install-ag", "https://antigravity.google/download"},
    {"install-ds", "https://www.deepseek.com/en/download/"},
}};

// The service's documentation pages: page id and the slug of its path.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kDocsSlugs = {{
    {"docs-cc", "claude-code"},
    {"docs-cx", "codex"},
    {"docs-oc", "opencode"},
    {"docs-ch", "cherry-studio"},
    {"docs-ds", "deepseek-harness"},
}};

}  // namespace

std::string docs_language_prefix(std::string_view lang) {
    if (lang == "ru") return "";
    for (std::string_view own : {"hi", "es", "ja", "fr", "de", "ko"})
        if (lang == own) return std::string(lang) + "/";
    if (lang == "zh-CN") return "zh/";
    if (lang == "pt-BR") return "pt-br/";
    return "en/";
}

std::string docs_url(std::string_view docs_site, std::string_view lang, std::string_view slug) {
    return std::string(docs_site) + "/" + docs_language_prefix(lang) + "ai-tools/" + std::string(slug);
}

std::string update_download_page(const Rules& rules) {
    if (auto entry = rules.downloads.find(kDownloadsPlatformKey); entry != rules.downloads.end())
        return entry->second.url;
    return rules.download_url;
}

namespace {

std::optional<std::string> page_text(std::string_view page, std::string_view lang, const Brand& brand,
                                     std::string_view docs_site, const Rules& rules) {
    if (page == "keys") return brand.api_base + "/workspace#workspace-api-keys";
    if (page == "workspace") return brand.api_base + "/workspace";
    if (page == "update") return update_download_page(rules);
    for (const auto& [id, slug] : kDocsSlugs)
        if (page == id) return docs_url(docs_site, lang, slug);
    for (const auto& [id, address] : kToolPages)
        if (page == id) return std::string(address);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> page_address(std::string_view page, std::string_view lang, const Brand& brand,
                                        std::string_view docs_site, const Rules& rules) {
    const auto text = page_text(page, lang, brand, docs_site, rules);
    if (!text) return std::nullopt;
    // The update page is the rules' text, whose host the update check judged as the URL standard reads it;
    // the browser's handler gets that same URL written out again, so that it cannot read another host (or
    // further arguments) out of the text.
    const auto parsed = parse_url_host(*text);
    if (!parsed || parsed->href.empty()) return std::nullopt;
    return parsed->href;
}

}  // namespace calvedo

// The addresses the open command hands to the browser: every page id, the documentation language folders,
// the update page from the rules, and the command itself in a real App (unknown ids and a failing opener
// still answer null).

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "base/build_values.hpp"
#include "core/links/page_links.hpp"
#include "core/state/app.hpp"
#include "core/tools/tool_table.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::FakeService;
using testing::TestApp;

const std::string kApi = build::kApiBase;
const std::string kDocs = build::kDocsSite;

std::optional<std::string> address(std::string_view page, std::string_view lang = "en") {
    return page_address(page, lang, compiled_brand(), docs_site(), default_rules(compiled_brand()));
}

// A host name on the public internet: lower-case labels, at least two, the last one letters only (so no IP
// address), and nothing of a port or user part.
bool public_host(std::string_view host) {
    if (host.empty() || host.starts_with('.') || host.ends_with('.') || host.find("..") != host.npos)
        return false;
    if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") != host.npos) return false;
    const auto last_dot = host.rfind('.');
    if (last_dot == host.npos) return false;
    const std::string_view top = host.substr(last_dot + 1);
    return top.size() >= 2 && top.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == top.npos;
}

TEST(PageLinks, TheServicesPagesAreOnItsOwnSites) {
    const std::pair<const char*, std::string> cases[] = {
        {"keys", kApi + "/workspace#workspace-api-keys"},
        {"workspace", kApi + "/workspace"},
        {"update", kApi + "/workspace"},
        {"docs-cc", kDocs + "/en/ai-tools/claude-code"},
        {"docs-cx", kDocs + "/en/ai-tools/codex"},
        {"docs-oc", kDocs + "/en/ai-tools/opencode"},
        {"docs-ch", kDocs + "/en/ai-tools/cherry-studio"},
        {"docs-ds", kDocs + "/en/ai-tools/deepseek-harness"},
    };
    for (const auto& [page, expected] : cases)
        EXPECT_EQ(address(page), expected) << page;
}

// The tools' own pages stay on their makers' sites, which may move; what is fixed is the path of each.
TEST(PageLinks, EachToolPageHasItsPathOnAPublicHttpsHost) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"docs-cd", "/docs/third-party/claude-desktop/gateway"},
        {"docs-km", "/code/docs/en/kimi-code-cli/configuration/providers.html"},
        {"docs-gm", "/google-gemini/gemini-cli/blob/main/docs/get-started/authentication.mdx"},
        {"docs-wb", "/document/product/1831/134445"},
        {"docs-ag", "/docs/install/"},
        {"install-cc", "/docs/en/setup"},
        {"install-cx", "/docs/codex"},
        {"install-oc", "/download"},
        {"install-cd", "/download"},
        {"install-km", "/code"},
        {"install-gm", "/google-gemini/gemini-cli"},
        {"install-wb", "/"},  // the home page: no path of its own, which the URL standard writes as "/"
        {"install-ch", "/download"},
        {"install-ag", "/download"},
        {"install-ds", "/en/download/"},
    };
    for (const auto& [page, path] : cases) {
        const auto found = address(page);
        ASSERT_TRUE(found.has_value()) << page;
        ASSERT_TRUE(found->starts_with("https://")) << *found;
        const std::string_view rest = std::string_view(*found).substr(8);
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        EXPECT_TRUE(public_host(rest.substr(0, slash))) << *found;
        EXPECT_EQ(rest.substr(slash), path) << page;
    }
}

// The page asks for docs-<tool> and install-<tool> of every tool it lists, and for the service's pages.
TEST(PageLinks, EveryPageThePageAsksForHasAnHttpsAddressAndNoOtherDoes) {
    std::vector<std::string> pages = {"keys", "workspace", "update"};
    for (std::string_view tool : kToolIds)
        for (const char* kind : {"docs-", "install-"})
            pages.push_back(kind + std::string(tool));
    for (const auto& page : pages) {
        const auto found = address(page);
        ASSERT_TRUE(found.has_value()) << page;
        EXPECT_TRUE(found->starts_with("https://")) << page << ": " << *found;
    }
    for (const char* page : {"KEYS", "docs-xx", "install-", "docs-", "install-CC", "", "keys ", "update#"})
        EXPECT_EQ(address(page), std::nullopt) << page;
}

TEST(PageLinks, DocumentationLanguageFolders) {
    const std::pair<const char*, const char*> cases[] = {
        {"ru", ""},       {"hi", "hi/"},  {"es", "es/"},    {"ja", "ja/"},       {"fr", "fr/"},
        {"de", "de/"},    {"ko", "ko/"},  {"zh-CN", "zh/"}, {"pt-BR", "pt-br/"}, {"en", "en/"},
        {"zh-HK", "en/"}, {"JA", "en/"},  {"zh", "en/"},    {"pt-br", "en/"},    {"zh-cn", "en/"},
        {"", "en/"},      {"ja ", "en/"}, {"ru-RU", "en/"},
    };
    for (const auto& [lang, prefix] : cases) {
        EXPECT_EQ(docs_language_prefix(lang), prefix) << lang;
        EXPECT_EQ(address("docs-cc", lang), kDocs + "/" + prefix + "ai-tools/claude-code") << lang;
    }
    // Pages outside the documentation site do not follow the language.
    EXPECT_EQ(address("docs-km", "ja"), address("docs-km", "en"));
    EXPECT_EQ(address("keys", "ja"), address("keys", "en"));
}

TEST(PageLinks, UpdatePagePrefersTheWindowsDownload) {
    Rules rules = default_rules(compiled_brand());
    EXPECT_EQ(update_download_page(rules), kApi + "/workspace");
    rules.download_url = "https://dl.calvedo-api.io/page";
    EXPECT_EQ(update_download_page(rules), "https://dl.calvedo-api.io/page");
    rules.downloads["macos-arm64"] = Download{"https://dl.calvedo-api.io/mac.dmg"};
    EXPECT_EQ(update_download_page(rules), "https://dl.calvedo-api.io/page");
    rules.downloads["windows-x64"] = Download{"https://dl.calvedo-api.io/setup.exe"};
    EXPECT_EQ(update_download_page(rules), "https://dl.calvedo-api.io/setup.exe");
}

TEST(OpenCommand, OpensTheAddressAndAlwaysAnswersNull) {
    FakeService fake;
    TestApp t(fake);
    EXPECT_EQ(answer_text(t.call("open", {{"page", "docs-cc"}, {"lang", "ja"}})), "ok null");
    EXPECT_EQ(answer_text(t.call("open", {{"page", "update"}, {"lang", "en"}})), "ok null");
    Rules rules = default_rules(*t.app->brand);
    rules.download_url = "https://calvedo-api.io/download";
    rules.downloads["windows-x64"] = Download{"https://dl.calvedo-api.io/Calvedo_1.2.0_x64-setup.exe"};
    t.app->rules.set(rules);
    EXPECT_EQ(answer_text(t.call("open", {{"page", "update"}, {"lang", "en"}})), "ok null");
    for (const char* page : {"KEYS", "docs-xx", "install-"})
        EXPECT_EQ(answer_text(t.call("open", {{"page", page}, {"lang", "en"}})), "ok null") << page;
    t.shell.opener_accepts = false;
    EXPECT_EQ(answer_text(t.call("open", {{"page", "keys"}, {"lang", "en"}})), "ok null");

    EXPECT_EQ(t.shell.opened,
              (std::vector<std::string>{kDocs + "/ja/ai-tools/claude-code", kApi + "/workspace",
                                        "https://dl.calvedo-api.io/Calvedo_1.2.0_x64-setup.exe",
                                        kApi + "/workspace#workspace-api-keys"}));
    // open writes no line and asks the service nothing.
    EXPECT_TRUE(t.operation_events().empty());
    EXPECT_TRUE(fake.requests().empty());
}

// The update page comes from fetched rules, whose address passed the guard on the host it names; the
// opener gets that same URL written out again, never the text, which a handler that does not read URLs as
// the standard does could take for another host or for more arguments.
TEST(OpenCommand, OpensTheUpdateUrlTheGuardRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://calvedo-api.io/\" --new-window \"https://evil.example/",
         "https://calvedo-api.io/%22%20--new-window%20%22https://evil.example/"},
        {"https://cal\nvedo-api.io/x", "https://calvedo-api.io/x"},
        {"https://calvedo-api.io\\@evil.example/", "https://calvedo-api.io/@evil.example/"},
        {"https://dl.calvedo-api.io/a/../Calvedo 1.2.0.exe", "https://dl.calvedo-api.io/Calvedo%201.2.0.exe"},
    };
    FakeService fake;
    fake.on("POST", "/api/desktop/report", testing::ScriptedResponse{200, "{}"});
    for (const auto& [url, opened] : cases) {
        SCOPED_TRACE(url);
        fake.on("GET", "/desktop/desktop-rules.json",
                testing::ScriptedResponse{200, Json::object({{"downloadUrl", url}}).dump()});
        TestApp t(fake);
        t.call("check_update");
        ASSERT_EQ(rules_snapshot(*t.app).download_url, url) << "the guard let the address through";
        EXPECT_EQ(answer_text(t.call("open", {{"page", "update"}, {"lang", "en"}})), "ok null");
        EXPECT_EQ(t.shell.opened, std::vector<std::string>{opened});
    }
}

}  // namespace
}  // namespace calvedo

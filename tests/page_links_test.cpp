// The addresses the open command hands to the browser: every page id, the documentation language folders,
// the update page from the rules, and the command itself in a real App (unknown ids and a failing opener
// still answer null).

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "build_values.hpp"
#include "core/links/page_links.hpp"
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

TEST(PageLinks, EveryPageIdHasItsAddress) {
    const std::pair<const char*, std::string> cases[] = {
        {"keys", kApi + "/workspace#workspace-api-keys"},
        {"workspace", kApi + "/workspace"},
        {"update", kApi + "/workspace"},
        {"docs-cc", kDocs + "/en/ai-tools/claude-code"},
        {"docs-cx", kDocs + "/en/ai-tools/codex"},
        {"docs-oc", kDocs + "/en/ai-tools/opencode"},
        {"docs-ch", kDocs + "/en/ai-tools/cherry-studio"},
        {"docs-ds", kDocs + "/en/ai-tools/deepseek-harness"},
        {"docs-cd", "https://claude.com/docs/third-party/claude-desktop/gateway"},
        {"docs-km", "https://www.kimi.com/code/docs/en/kimi-code-cli/configuration/providers.html"},
        {"docs-gm",
         "https://github.com/google-gemini/gemini-cli/blob/main/docs/get-started/authentication.mdx"},
        {"docs-wb", "https://cloud.tencent.com/document/product/1831/134445"},
        {"docs-ag", "https://antigravity.google/docs/install/"},
        {"install-cc", "https://code.claude.com/docs/en/setup"},
        {"install-cx", "https://learn.chatgpt.com/docs/codex"},
        {"install-oc", "https://opencode.ai/download"},
        {"install-cd", "https://claude.com/download"},
        {"install-km", "https://www.kimi.com/code"},
        {"install-gm", "https://github.com/google-gemini/gemini-cli"},
        {"install-wb", "https://www.workbuddy.ai"},
        {"install-ch", "https://www.cherry-ai.com/download"},
        {"install-ag", "https://antigravity.google/download"},
        {"install-ds", "https://www.deepseek.com/en/download/"},
    };
    for (const auto& [page, expected] : cases) {
        EXPECT_EQ(address(page), expected) << page;
        EXPECT_TRUE(address(page)->starts_with("https://")) << page;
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

}  // namespace
}  // namespace calvedo

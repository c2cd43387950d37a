// The application context and the page files compiled into the program: what the window opens, the policy
// the page is served with, and that every file the page refers to is there and decompresses.

#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "shell/app_context.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/page_files.hpp"
#include "shell/security_policy.hpp"

namespace calvedo {
namespace {

TEST(AppContext, OneCentredWindowWithItsLimitsAndThePolicyText) {
    const AppContext context = build_app_context();
    EXPECT_EQ(context.package.product_name, "Calvedo");
    EXPECT_EQ(context.package.version, "1.1.0");
    EXPECT_EQ(context.package.identifier.size(), 22u);
    // Fatal on purpose: windows[0] below would index an empty vector if no window were configured.
    ASSERT_EQ(context.windows.size(), 1u);
    const WindowConfig& window = context.windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Calvedo");
    EXPECT_EQ(window.page, "index.html");
    EXPECT_EQ(std::pair(window.width, window.height), std::pair(900, 640));
    EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(720, 540));
    EXPECT_TRUE(window.centered);
    EXPECT_EQ(context.security_policy,
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "connect-src ipc: http://ipc.localhost");
    // The two literals join to 76 + 37 = 113 characters, so an edit to the policy text has to
    // change this number as well.
    EXPECT_EQ(context.security_policy.size(), 113u);
    // Permission goes by window label: "main" is the label checked above, and a label that no
    // configured window has is refused.
    EXPECT_TRUE(may_listen_to_events(context, "main"));
    EXPECT_FALSE(may_listen_to_events(context, "other"));
    EXPECT_NE(find_page_file(context.files, context.icon_file), nullptr);
}

TEST(AppContext, UpdaterSettingsInTheirOrder) {
    const Json settings = updater_plugin_settings(build_app_context().updater);
    // A vector rather than a set, so the comparison covers the order of the members and not just
    // their names.
    std::vector<std::string> members;
    for (const auto& [name, value] : settings.items())
        members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    ASSERT_EQ(settings["endpoints"].size(), 1u);
    // Only the end of the address is pinned; the host in front of it can change without touching
    // this test.
    EXPECT_TRUE(settings["endpoints"][0].get<std::string>().ends_with("/desktop/download/latest.json"));
    EXPECT_EQ(settings["windows"], Json::object({{"installMode", "passive"}}));
}

TEST(PageFiles, EveryFileThePageNamesIsStoredAndDecompresses) {
    const auto files = page_files();
    std::set<std::string> stored;
    for (const PageFile& file : files) {
        stored.insert(std::string(file.path));
        auto bytes = decompress_page_file(file);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_EQ(bytes->size(), file.original_size);
    }
    // These paths are checked by literal name, while the files under /assets/ are found through
    // the html below.
    for (const char* path :
         {"/index.html", "/logo.png", "/logo-orvelle.svg", "/setup-claudecode.png", "/setup-codex.png",
          "/setup-opencode.png", "/setup-claudedesktop.png", "/setup-kimi.png", "/setup-gemini.svg",
          "/setup-workbuddy.svg", "/setup-cherry.png", "/setup-deepseek.svg", "/setup-antigravity.png"})
        EXPECT_TRUE(stored.contains(path)) << path;

    const std::string html = *decompress_page_file(*find_page_file(files, "/index.html"));
    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the "re" delimiter. Group 1 is the path without its quotes: src="/assets/a.js"
    // gives /assets/a.js.
    const std::regex asset(R"re((?:src|href)="(/assets/[^"]+)")re");
    std::vector<std::string> referenced;
    // The iterator refers to both html and asset without copying them, so both have to be named
    // objects that outlive the loop.
    for (std::sregex_iterator it(html.begin(), html.end(), asset), end; it != end; ++it)
        referenced.push_back((*it)[1]);
    // The exact count also keeps the loop below from passing without checking anything when the
    // pattern matches nothing.
    ASSERT_EQ(referenced.size(), 2u) << "one module script and one stylesheet";
    for (const std::string& path : referenced) {
        const PageFile* file = find_page_file(files, path);
        ASSERT_NE(file, nullptr) << path;
        const std::string_view type = page_content_type(file->path);
        EXPECT_TRUE(type.starts_with("text/javascript") || type.starts_with("text/css")) << path;
    }
    EXPECT_NE(html.find("<title>Calvedo</title>"), std::string::npos);
    EXPECT_NE(html.find("id=\"root\""), std::string::npos);
}

TEST(PageFiles, LookupIsByExactAbsolutePath) {
    const auto files = page_files();
    // Each entry is a near miss: there is no default document for "/", no case folding, no
    // resolving of "..", and no dropping of a trailing slash or query. A caller has to reduce a
    // URL to its plain path before the lookup.
    for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html",
                             "/assets/", "/missing.js", "/index.html?x=1"})
        EXPECT_EQ(find_page_file(files, path), nullptr) << path;
}

TEST(PageFiles, DamagedDataIsNoFile) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(decompress_page_file({"/x.js", garbage, sizeof garbage, 10}));
    // The reference is used after this statement, so the entries have to live longer than the
    // value page_files() returns here.
    const PageFile& real = *find_page_file(page_files(), "/index.html");
    // The data is intact and only the expected size is one too high, so nothing but the size
    // comparison can reject it.
    EXPECT_FALSE(decompress_page_file({real.path, real.data, real.size, real.original_size + 1}))
        << "a size that does not match is damage too";
}

TEST(PageFiles, ContentTypes) {
    // The ending counts only within the last path segment: "/folder.js/name" has a dot in its
    // folder, yet gets the same fallback type as a name without any ending.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-D5a5kQ6w.js", "text/javascript"},
        {"/assets/index-BieA-ctf.css", "text/css"},
        {"/logo.png", "image/png"},
        {"/logo-orvelle.svg", "image/svg+xml"},
        {"/file.unknown", "application/octet-stream"},
        {"/no-ending", "application/octet-stream"},
        {"/folder.js/name", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(page_content_type(path), type) << path;
}

TEST(SecurityPolicy, CompletedWithTheShellsScriptSourcesOnly) {
    const std::string policy = build_app_context().security_policy;
    const std::string digest = script_digest(bridge_script());
    const std::string served = complete_security_policy(policy, "bm9uY2U=", digest);
    // A script-src directive replaces default-src for scripts instead of adding to it, so 'self'
    // has to be repeated here. Inline scripts then need the nonce or a matching digest.
    EXPECT_EQ(served, policy + "; script-src 'self' 'nonce-bm9uY2U=' 'sha256-" + digest + "'");
    // SHA-256 gives 32 bytes, and base64 turns each started group of 3 into 4 characters: 11
    // groups make 44, the last one padded.
    EXPECT_EQ(digest.size(), 44u);
    // An empty script's SHA-256, as any hash-source tool gives it.
    EXPECT_EQ(script_digest(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");

    // A nonce is meant for a single response, so two calls in a row must not give the same value.
    const std::string a = fresh_nonce(), b = fresh_nonce();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace calvedo

// check_update in a real App against the fake service: the rules fetch and the updater's check side by
// side, what each answer and log line is, and what the requests carry.

#include <gtest/gtest.h>

#include "core/api/rules_fetch.hpp"
#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"
#include "support/update_fixture.hpp"
#include "support/updater_app.hpp"
#include "update/updater.hpp"

namespace calvedo {
namespace {

using testing::kManifest;
using testing::answer_text;
using testing::ScriptedResponse;
using testing::TempDir;

const std::string kRules = "/desktop/desktop-rules.json";
const std::string kPackageUrl = "https://calvedo-api.io/download/Calvedo_1.2.0_x64-setup.exe";

// A manifest offering `version`, its package signed by key A with the version in the trusted comment.
ScriptedResponse signed_manifest(const std::string& version) {
    // The file exists only because minisign_sign takes a path. What leaves this function is the
    // signature text, placed in the manifest beside the version and kPackageUrl. The version
    // appears twice, in the manifest and in the signed trusted comment, and both come from the
    // same argument so they agree.
    TempDir dir;
    testing::write_text(dir / "setup.exe", "installer");
    const auto signature =
        testing::minisign_sign(dir / "setup.exe", testing::key_a_secret(), "timestamp:1\tversion:" + version);
    return ScriptedResponse{200, testing::update_manifest(version, kPackageUrl, signature).dump()};
}

// The base fixture supplies the fake service, the running app in t and start_app. The two helpers
// reduce the app's log and the reports to short strings, so a test can compare whole lists and
// notice an extra entry as well as a lacking one.
struct CheckUpdateTest : testing::UpdaterAppTest {
    std::vector<std::string> update_lines() const {
        std::vector<std::string> out;
        // The names are matched with a space on both sides, so they count only as whole words
        // within a line. Log order is kept, and the tests rely on it: the rules_fetch line is
        // expected before the update_check line.
        for (auto& line : t->operation_events())
            if (line.find(" rules_fetch ") != std::string::npos ||
                line.find(" update_check ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Joins kind and code, so a failed check reads "update:check" and a bad signature
    // "update:signature".
    std::vector<std::string> report_codes() {
        std::vector<std::string> out;
        for (const auto& r : t->reports(fake))
            out.push_back(r.kind + ":" + r.code);
        return out;
    }
};

// Each case scripts one answer for the rules and one for the manifest, then compares the command's
// answer, the log lines and the reports. The running version is 1.1.0. A manifest failure is still
// an "ok" answer, with checked false. Rules can announce an update by themselves: with latest and
// minVersion 1.2.0 and a manifest at 1.1.0, the answer is version 1.2.0, required true, checked
// false, because the manifest offers nothing that satisfies the rules.
TEST_F(CheckUpdateTest, AnswersLogsAndReportsForEachOutcome) {
    struct Case {
        const char* name;
        ScriptedResponse rules;
        ScriptedResponse manifest;
        const char* answer;
        std::vector<std::string> lines;
        // A failed rules fetch is logged but expects no report; a failed update check expects
        // exactly one.
        std::vector<std::string> reports;
    };
    // 1.1.0 equals the running version, so this manifest means "current", while 1.2.0 below means
    // "available". Both are signed once here and shared by the cases.
    const ScriptedResponse none = signed_manifest("1.1.0");
    const ScriptedResponse offer = signed_manifest("1.2.0");
    const Case cases[] = {
        {"nothing newer, rules ok",
         {200, "{}"},
         none,
         R"({"available":false,"version":"1.1.0","required":false,"checked":true})",
         {"INFO rules_fetch result=ok", "INFO update_check result=current"},
         {}},
        {"a newer version, rules failed",
         {500, "oops"},
         offer,
         R"({"available":true,"version":"1.2.0","required":false,"checked":true})",
         {"ERROR rules_fetch result=failed", "INFO update_check result=available version=1.2.0"},
         {}},
        {"nothing newer but this version is below the minimum",
         {200, R"({"latest":"1.2.0","minVersion":"1.2.0"})"},
         none,
         R"({"available":true,"version":"1.2.0","required":true,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"the offered version is below the minimum",
         {200, R"({"latest":"1.3.0","minVersion":"1.3.0"})"},
         offer,
         R"({"available":true,"version":"1.3.0","required":true,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"the rules name a newer version than the manifest",
         {200, R"({"latest":"1.1.5"})"},
         none,
         R"({"available":true,"version":"1.1.5","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"a rules download address off the domain keeps the rules in force",
         {200, R"({"latest":"1.9.0","downloadUrl":"https://calvedo-api.io@evil.example/"})"},
         none,
         R"({"available":false,"version":"1.1.0","required":false,"checked":true})",
         {"ERROR rules_fetch result=failed", "INFO update_check result=current"},
         {}},
        {"manifest missing",
         {200, "{}"},
         {404, "not here", "text/plain"},
         R"({"available":false,"version":"1.1.0","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"manifest not JSON",
         {200, "{}"},
         {200, "<html>"},
         R"({"available":false,"version":"1.1.0","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"manifest without an entry for this target",
         {200, "{}"},
         {200,
          R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"https://calvedo-api.io/a","signature":"c2ln"}}})"},
         R"({"available":false,"version":"1.1.0","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=check"},
         {"update:check"}},
        {"signature not Base64",
         {200, "{}"},
         {200, R"({"version":"1.2.0","url":"https://calvedo-api.io/a.exe","signature":"%%%"})"},
         R"({"available":false,"version":"1.1.0","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=signature"},
         {"update:signature"}},
        {"signature not text",
         {200, "{}"},
         {200, R"({"version":"1.2.0","url":"https://calvedo-api.io/a.exe","signature":"/w=="})"},
         R"({"available":false,"version":"1.1.0","required":false,"checked":false})",
         {"INFO rules_fetch result=ok", "ERROR update_check result=signature"},
         {"update:signature"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. The fake is cleared before the new answers are scripted, and each
        // case gets a new app, since the log is compared as a whole and rules accepted in one case
        // would otherwise still be in force in the next.
        fake.clear();
        start_app();
        fake.on("GET", kRules, c.rules);
        fake.on("GET", kManifest, c.manifest);
        // answer_text puts "ok " before the JSON of a successful call, so an error answer can't
        // match.
        EXPECT_EQ(answer_text(t->call("check_update")), std::string("ok ") + c.answer);
        EXPECT_EQ(update_lines(), c.lines);
        EXPECT_EQ(report_codes(), c.reports);
    }
}

// The limit is 500 ms and the manifest takes 2000 ms, so the check gives up first. The late
// manifest offers 1.2.0, yet the answer keeps version 1.1.0 with checked false. The logged result
// is "net", which sets a timeout apart from a manifest that arrives but can't be used ("check").
TEST_F(CheckUpdateTest, AManifestThatDoesNotAnswerInTimeIsNet) {
    t->app->updater.check_limit = std::chrono::milliseconds(500);
    fake.on("GET", kRules, ScriptedResponse{200, "{}"});
    ScriptedResponse slow = signed_manifest("1.2.0");
    slow.delay = std::chrono::milliseconds(2000);
    fake.on("GET", kManifest, slow);
    EXPECT_EQ(answer_text(t->call("check_update")),
              R"(ok {"available":false,"version":"1.1.0","required":false,"checked":false})");
    EXPECT_EQ(update_lines(),
              (std::vector<std::string>{"INFO rules_fetch result=ok", "ERROR update_check result=net"}));
}

// Calls check_updater directly, because the command's answer carries no failure word. An empty key
// counts as "check", a key that is present but can't be read as "signature".
TEST_F(CheckUpdateTest, WithoutAUsablePublicKeyNothingIsFetchedFromTheUpdater) {
    fake.on("GET", kRules, ScriptedResponse{200, "{}"});
    fake.on("GET", kManifest, signed_manifest("1.2.0"));
    const std::pair<const char*, const char*> cases[] = {
        {"", "check"},
        {"not base64!", "signature"},
        {"dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo=", "signature"},  // a key file whose key line is too short
    };
    for (const auto& [key, kind] : cases) {
        SCOPED_TRACE(key);
        t->app->updater.pubkey = key;
        auto checked = check_updater(*t->app);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(update_failure_word(checked.error()), kind);
    }
    // Requests from all three cases would add up here, so an empty list shows that the key is
    // judged before the manifest is asked for. A good manifest is scripted above, so nothing but
    // the key can cause the failures.
    EXPECT_TRUE(fake.requests_to(kManifest).empty());
}

TEST_F(CheckUpdateTest, RequestsCarryTheirOwnAgentsAndNeverTheKey) {
    // A key has to be in the cache for this test to mean anything: without one, the lack of an
    // authorization header would show nothing.
    t->app->key_cache.key = "cv-stored-key-00000000000001";
    fake.on("GET", kRules, ScriptedResponse{200, "{}"});
    fake.on("GET", kManifest, signed_manifest("1.1.0"));
    t->call("check_update");
    auto rules = fake.requests_to(kRules);
    auto manifest = fake.requests_to(kManifest);
    // Asserted rather than expected, because the lines below index the first request. One call
    // makes one request to each address.
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_EQ(manifest.size(), 1u);
    EXPECT_FALSE(rules[0].has_header("authorization"));
    EXPECT_EQ(rules[0].header("user-agent"), "CalvedoDesktop/1.1.0");
    EXPECT_FALSE(manifest[0].has_header("authorization"));
    EXPECT_EQ(manifest[0].header("user-agent"), "CalvedoUpdater/1.1.0");
    EXPECT_EQ(manifest[0].header("accept"), "application/json");
}

// The fake gives the three answers in turn, one for each fetch: a valid document, a server error,
// then another valid document. fetch_rules returns whether the fetched document was taken.
TEST_F(CheckUpdateTest, AFetchedDocumentStaysInForceUntilAValidOneReplacesIt) {
    fake.on("GET", kRules,
            std::vector<ScriptedResponse>{{200, R"({"latest":"1.1.0","blocked":{"cc":["1.1.0"]}})"},
                                          {500, "down"},
                                          {200, R"({"latest":"1.1.0","hidden":{},"x":1})"}});
    ASSERT_TRUE(fetch_rules(*t->app));
    const Rules first = rules_snapshot(*t->app);
    EXPECT_EQ(first.blocked, (std::map<std::string, std::vector<std::string>>{{"cc", {"1.1.0"}}}));
    EXPECT_FALSE(fetch_rules(*t->app));
    // The failed fetch leaves the whole snapshot as it was, the blocked entry for "cc" included.
    EXPECT_EQ(rules_snapshot(*t->app), first);
    ASSERT_TRUE(fetch_rules(*t->app));
    // A new document replaces the old one outright and is not merged into it. Fields it leaves out
    // come from default_rules, so the block on "cc" from the first document is gone. The empty
    // "hidden" it does give overrides the default, and the unknown "x" is ignored.
    Rules expected = default_rules(*t->app->brand);
    expected.hidden = {};
    EXPECT_EQ(rules_snapshot(*t->app), expected);
}

// Issue 11: the shared client asked for compressed answers and decoded them, so an answer that said gzip
// but was plain failed as net.
TEST_F(CheckUpdateTest, AnAnswerClaimingGzipIsReadAsItCame) {
    // The body is plain JSON although the header says gzip, so a client that decoded by the header
    // would fail on it. The test covers both sides: the body is taken as sent, and the request
    // doesn't ask for compression.
    ScriptedResponse rules{200, R"({"latest":"1.1.0","blocked":{"km":["1.1.0"]}})"};
    rules.headers = {{"Content-Encoding", "gzip"}};
    fake.on("GET", kRules, rules);
    EXPECT_TRUE(fetch_rules(*t->app));
    auto seen = fake.requests_to(kRules);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has_header("accept-encoding"));
}

}  // namespace
}  // namespace calvedo

// Cherry Studio's import link (built exactly, decoded back to the provider record) and the import_tool
// command in a real App: what it refuses before any trace, what it logs and reports, and that neither the
// key nor the link reaches the log or a report.

#include <sodium.h>

#include <gtest/gtest.h>

#include <functional>

#include "core/state/app.hpp"
#include "core/tools/cherry_import_link.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::FakeService;
using testing::ScriptedResponse;
using testing::TestApp;

// Written out here and not taken from the code under test, so a changed address or version in the
// link fails the tests.
const std::string kPrefix = "cherrystudio://providers/api-keys?v=1&data=";
// A distinctive text, so that finding it in a log or a request body cannot be a coincidence.
const std::string kCherryKey = "cv-cherry-import-key-0001";

// The provider record a link carries: the data part unescaped and Base64-decoded.
std::string decoded_record(const std::string& link) {
    // EXPECT is used because ASSERT needs a function that returns void. The work goes on after a
    // mismatch; a link shorter than the prefix simply leaves the loop below without a round.
    EXPECT_TRUE(link.starts_with(kPrefix)) << link;
    std::string base64;
    for (std::size_t i = kPrefix.size(); i < link.size(); ++i) {
        if (link[i] == '%') {
            // For "%2B" the digits "2B" give 43, the code of "+". Adding 2 here and 1 in the loop
            // header steps over all three characters.
            base64 += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            base64 += link[i];
        }
    }
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough.
    std::string bytes(base64.size(), '\0');
    std::size_t length = 0;
    // The variant demands the "+" and "/" alphabet with padding. No characters are ignored and no
    // end pointer is passed, so libsodium fails unless the whole text is consumed.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(),
                          base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        ADD_FAILURE() << "not standard padded Base64: " << base64;
    // Cuts the unused zero bytes, which would otherwise make every comparison fail.
    bytes.resize(length);
    return bytes;
}

// These three have meanings of their own in a query; a bare "+", for one, is commonly read as a
// space.
TEST(CherryImportLink, EscapesOnlyTheThreeQueryCharacters) {
    EXPECT_EQ(escape_base64_char('+'), "%2B");
    EXPECT_EQ(escape_base64_char('/'), "%2F");
    EXPECT_EQ(escape_base64_char('='), "%3D");
    // Samples from both ends of the letter and digit ranges, which must come through unchanged.
    for (char c : std::string("AZaz09"))
        EXPECT_EQ(escape_base64_char(c), std::string(1, c));
}

TEST(CherryImportLink, CarriesTheProviderRecordExactly) {
    const Brand& brand = compiled_brand();
    // Keys and origins chosen so that the Base64 text holds "+", "/" and every padding length.
    const std::pair<std::string, std::string> cases[] = {
        {"https://www.calvedo-api.io", "cv-abc"},
        {"https://www.calvedo-api.io", "cv-abcd"},
        {"https://www.calvedo-api.io", "cv-abcde"},
        {"https://www.calvedo-api.io", "cv->>>???~~~"},
        {"https://www.calvedo-api.io", "cv-\u00fc\u00ff\u00fe\u00fb"},
        {"https://origin.example:8443/base", "cv-k\"ey\\with/quote"},
    };
    // Show that the cases still do their job. The first three keys have 6, 7 and 8 bytes with the
    // same origin, so the records cover each remainder modulo 3 and with it no, one and two "=".
    bool saw_plus = false, saw_slash = false, saw_padding = false;
    for (const auto& [origin, key] : cases) {
        const std::string link = cherry_import_link(brand, origin, key);
        // Filled in the order the link uses, because the comparison is made on the dumped text.
        Json expected = Json::object();
        expected["id"] = brand.id;
        expected["name"] = brand.name;
        expected["type"] = "openai";
        expected["baseUrl"] = origin;
        expected["apiKey"] = key;
        EXPECT_EQ(decoded_record(link), expected.dump()) << key;
        const std::string data = link.substr(kPrefix.size());
        // Not one of the three characters may remain unescaped in the data.
        EXPECT_EQ(data.find_first_of("+/="), std::string::npos) << data;
        saw_plus = saw_plus || data.find("%2B") != std::string::npos;
        saw_slash = saw_slash || data.find("%2F") != std::string::npos;
        saw_padding = saw_padding || data.ends_with("%3D");
    }
    EXPECT_TRUE(saw_plus && saw_slash && saw_padding) << "the cases no longer exercise every escape";
    // The loop takes id and name from the brand; this literal record also fixes what they are and
    // would reveal a change there.
    EXPECT_EQ(decoded_record(cherry_import_link(brand, "https://www.calvedo-api.io", kCherryKey)),
              R"({"id":"calvedo","name":"Calvedo","type":"openai","baseUrl":"https://www.calvedo-api.io",)"
              R"("apiKey":")" +
                  kCherryKey + R"("})");
}

struct ImportToolTest : ::testing::Test {
    FakeService fake;
    void SetUp() override { fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"}); }

    // Joins event, kind and code into one text, such as "error connect ch:no_key", so number,
    // order and content of the reports are compared at once.
    static std::vector<std::string> report_codes(const TestApp& t, FakeService& fake) {
        std::vector<std::string> out;
        for (const auto& r : t.reports(fake))
            out.push_back(r.event + " " + r.kind + " " + r.code);
        return out;
    }
};

TEST_F(ImportToolTest, HandsTheLinkWithTheStoredKeyToTheOpener) {
    TestApp t(fake);
    // Stored through the App's own cache and credentials before the call, because the command
    // takes no key as an argument.
    ASSERT_TRUE(store_key(t.app->key_cache, *t.app->credentials, kCherryKey));
    EXPECT_EQ(answer_text(t.call("import_tool", {{"tool", "ch"}})), "ok null");
    ASSERT_EQ(t.shell.opened.size(), 1u);
    // The link has to match one built from the App's own brand and origin, so the command cannot
    // use other values.
    EXPECT_EQ(t.shell.opened[0], cherry_import_link(*t.app->brand, t.app->origin, kCherryKey));
    EXPECT_EQ(t.operation_events(), std::vector<std::string>{"INFO cherry_import tool=ch result=ok"});
    // A success leaves a line in the log but sends no report.
    EXPECT_TRUE(report_codes(t, fake).empty());
}

TEST_F(ImportToolTest, OnlyCherryStudioIsAccepted) {
    TestApp t(fake);
    ASSERT_TRUE(store_key(t.app->key_cache, *t.app->credentials, kCherryKey));
    // The name has to match exactly: capitals, a trailing space and an empty name are refused as
    // other tools are.
    for (const char* tool : {"cc", "cx", "ag", "ds", "CH", "ch ", ""})
        EXPECT_EQ(answer_text(t.call("import_tool", {{"tool", tool}})), R"(err {"type":"refused"})") << tool;
    // A key is stored, so the refusal is due to the tool alone. It comes before the opener, the
    // log and the reports are touched.
    EXPECT_TRUE(t.shell.opened.empty());
    EXPECT_TRUE(t.operation_events().empty());
    EXPECT_TRUE(report_codes(t, fake).empty());
}

TEST_F(ImportToolTest, FailuresAreLoggedAndReportedWithoutTheKeyOrLink) {
    struct Case {
        const char* name;
        std::function<void(TestApp&)> arrange;
        const char* rejection;
        const char* code;
        // Tells failures before the link is handed over from the one after it.
        bool opener_called;
    };
    // The blocked case stores a key too, so a missing key cannot be what stops it. The last case
    // gets as far as the opener, which turns the link down; its answer is the same "refused" as
    // for an unknown tool, but here it is logged and reported.
    const Case cases[] = {
        {"version below the minimum",
         [](TestApp& t) {
             Rules rules = default_rules(*t.app->brand);
             rules.min_version = "9.0.0";
             t.app->rules.set(rules);
             ASSERT_TRUE(store_key(t.app->key_cache, *t.app->credentials, kCherryKey));
         },
         R"({"type":"blocked"})", "blocked", false},
        {"credential store unreadable", [](TestApp& t) { t.use_faulty_store(kCherryKey).fail_read = true; },
         R"({"type":"keychain"})", "keychain", false},
        {"no key stored", [](TestApp&) {}, R"({"type":"noKey"})", "no_key", false},
        {"no handler for the link",
         [](TestApp& t) {
             ASSERT_TRUE(store_key(t.app->key_cache, *t.app->credentials, kCherryKey));
             t.shell.opener_accepts = false;
         },
         R"({"type":"refused"})", "refused", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by all cases while the App is new each time, so the earlier case's
        // requests have to go before reports are counted.
        fake.clear();
        TestApp t(fake);
        c.arrange(t);
        EXPECT_EQ(answer_text(t.call("import_tool", {{"tool", "ch"}})), std::string("err ") + c.rejection);
        // The shell records the link even when it does not accept it, hence one entry in the last
        // case.
        EXPECT_EQ(t.shell.opened.size(), c.opener_called ? 1u : 0u);
        EXPECT_EQ(t.operation_events(),
                  std::vector<std::string>{std::string("ERROR cherry_import tool=ch result=failed problem=") +
                                           c.code});
        EXPECT_EQ(report_codes(t, fake), std::vector<std::string>{std::string("error connect ch:") + c.code});
        // Searched after the call, when the failure has been logged. The last case matters most,
        // because a link holding the key did exist there.
        EXPECT_EQ(t.log_text().find(kCherryKey), std::string::npos);
        EXPECT_EQ(t.log_text().find("cherrystudio:"), std::string::npos);
        // Reports carry the stored key as their bearer, by design; their bodies carry neither key nor link.
        for (const auto& request : fake.requests()) {
            EXPECT_EQ(request.body.find(kCherryKey), std::string::npos);
            EXPECT_EQ(request.body.find("cherrystudio"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace calvedo

// The rules document as the service sends it: which documents are read and what they give, and the guard on
// their download addresses.

#include "core/api/rules_document.hpp"

#include <gtest/gtest.h>

#include "core/brand.hpp"

namespace calvedo {
namespace {

const Rules& defaults() {
    static const Rules rules = default_rules(compiled_brand());
    return rules;
}

TEST(RulesDocument, ValidDocumentsAndWhatTheyGive) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(Rules&)> expect;  // applied to the defaults
    };
    const Case cases[] = {
        {"empty object: every member its default", "{}", [](Rules&) {}},
        {"white space around", " \r\n\t{}\n ", [](Rules&) {}},
        {"minVersion null: no minimum", R"({"minVersion":null})", [](Rules& r) { r.min_version.reset(); }},
        {"every member",
         R"({"latest":"1.2.0","minVersion":"1.0.0","downloadUrl":"https://calvedo-api.io/dl",)"
         R"("downloads":{"windows-x64":{"url":"https://dl.calvedo-api.io/x.exe","size":5}},)"
         R"("defaults":{"cc":["m1"]},"hidden":{},"blocked":{"cx":["1.1.0"]}})",
         [](Rules& r) {
             r.latest = "1.2.0";
             r.min_version = "1.0.0";
             r.download_url = "https://calvedo-api.io/dl";
             r.downloads = {{"windows-x64", {"https://dl.calvedo-api.io/x.exe"}}};
             r.defaults = {{"cc", {"m1"}}};
             r.hidden = {};
             r.blocked = {{"cx", {"1.1.0"}}};
         }},
        {"unknown members skipped whatever they hold",
         R"({"future":{"a":[1,null]},"latest":"1.3.0","also":7})", [](Rules& r) { r.latest = "1.3.0"; }},
        {"a later key inside a map replaces the earlier", R"({"blocked":{"cc":["1.0.0"],"cc":["1.1.0"]}})",
         [](Rules& r) {
             r.blocked = {{"cc", {"1.1.0"}}};
         }},
        {"duplicates deeper than a download entry are the maps' own",
         R"({"downloads":{"w":{"url":"https://calvedo-api.io/a"},"w":{"url":"https://calvedo-api.io/b"}}})",
         [](Rules& r) {
             r.downloads = {{"w", {"https://calvedo-api.io/b"}}};
         }},
        {"array form, short", R"(["1.2.0",null])",
         [](Rules& r) {
             r.latest = "1.2.0";
             r.min_version.reset();
         }},
        {"array form, all seven",
         R"(["1.2.0","1.1.0","https://calvedo-api.io/w",{},{"gm":["g"]},{"gm":[]},{}])",
         [](Rules& r) {
             r.latest = "1.2.0";
             r.min_version = "1.1.0";
             r.download_url = "https://calvedo-api.io/w";
             r.defaults = {{"gm", {"g"}}};
             r.hidden = {{"gm", {}}};
         }},
        {"download entry without url: the empty address", R"({"downloads":{"w":{}}})",
         [](Rules& r) {
             r.downloads = {{"w", {""}}};
         }},
        {"a member name used twice inside a Download, deeper", R"({"downloads":{"w":{"x":{"a":1,"a":2}}}})",
         [](Rules& r) {
             r.downloads = {{"w", {""}}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_rules_document(c.text, defaults());
        ASSERT_TRUE(read.has_value());
        Rules expected = defaults();
        c.expect(expected);
        EXPECT_EQ(*read, expected);
    }
}

TEST(RulesDocument, InvalidDocuments) {
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "rules"},
        {"empty", ""},
        {"a string", R"("1.2.0")"},
        {"null", "null"},
        {"latest null", R"({"latest":null})"},
        {"latest a number", R"({"latest":1.2})"},
        {"minVersion a number", R"({"minVersion":1})"},
        {"downloadUrl null", R"({"downloadUrl":null})"},
        {"downloads null", R"({"downloads":null})"},
        {"downloads an array", R"({"downloads":[]})"},
        {"a download entry a text", R"({"downloads":{"w":"https://calvedo-api.io/x"}})"},
        {"a download url a number", R"({"downloads":{"w":{"url":5}}})"},
        {"a download url null", R"({"downloads":{"w":{"url":null}}})"},
        {"defaults null", R"({"defaults":null})"},
        {"hidden a list", R"({"hidden":["gemini"]})"},
        {"blocked with a number", R"({"blocked":{"cc":[110]}})"},
        {"defaults with a text", R"({"defaults":{"cc":"m"}})"},
        {"a member twice", R"({"latest":"1.2.0","latest":"1.3.0"})"},
        {"an unknown member twice", R"({"x":1,"x":1})"},
        {"url twice in a download entry",
         R"({"downloads":{"w":{"url":"https://calvedo-api.io/a","url":"https://calvedo-api.io/a"}}})"},
        {"another member twice in a download entry", R"({"downloads":{"w":{"url":"","n":1,"n":2}}})"},
        {"an eighth array element", R"(["1.1.0",null,"https://calvedo-api.io/w",{},{},{},{},null])"},
        {"array element of the wrong type", R"([null])"},
        {"a comment", "{} // rules"},
        {"a block comment inside", R"({/* x */"latest":"1.2.0"})"},
        {"trailing text", "{} x"},
        {"a second value", "{}{}"},
        {"a NUL and more after it", std::string("{}\0{\"latest\":null}", 18)},
        {"a trailing comma", R"({"latest":"1.2.0",})"},
        {"invalid UTF-8 in a text", "{\"latest\":\"1.2\xff\"}"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_rules_document(text, defaults()).has_value());
    }
}

TEST(RulesDocument, DownloadAddressGuard) {
    const std::pair<const char*, bool> cases[] = {
        {"https://calvedo-api.io/workspace", true},
        {"https://dl.calvedo-api.io/x", true},
        {"HTTPS://CALVEDO-API.IO/x", true},
        {"https://a.b.calvedo-api.io:8443/x?y#z", true},
        {"https://calvedo-api.io", true},
        {"https://calvedo-api.io@evil.example/", false},
        {"https://evil.example\\@calvedo-api.io/", false},
        {"https://evil.example#@calvedo-api.io/", false},
        {"https://evilcalvedo-api.io/", false},
        {"https://calvedo-api.io.evil.example/", false},
        {"http://calvedo-api.io/", false},
        {"ftp://calvedo-api.io/", false},
        {"https://1.2.3.4/", false},
        {"https://[::1]/", false},
        {"https://calvedo-api.io./x", false},
        {"calvedo-api.io/x", false},
        {"", false},
        {"https:///x", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(allowed_download_url(url, compiled_brand().domain), allowed);
    }
    Rules rules = defaults();
    EXPECT_TRUE(download_urls_allowed(rules, compiled_brand().domain));
    rules.downloads["windows-x64"] = Download{"https://dl.calvedo-api.io/x.exe"};
    rules.downloads["linux"] = Download{""};
    EXPECT_FALSE(download_urls_allowed(rules, compiled_brand().domain));
}

}  // namespace
}  // namespace calvedo

// The window's decisions that need no display: which navigations load, go to the desktop or are refused;
// the bridge's messages and replies; the languages the page is offered; where the lock and storage live.

#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/shell_folders.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/preferred_languages.hpp"

namespace calvedo {
namespace {

constexpr const char* kOrigin = "calvedo://localhost";

// A row expects a load only for the page's own origin in the current view. Anything else is
// refused unless the user clicked a link that asks for another window or held Ctrl or Shift, and
// even then only web, mail and telephone addresses go to the desktop.
TEST(NavigationRules, OnlyThePagesOriginLoadsAndAskedLinksGoToTheDesktop) {
    using enum NavigationVerdict;
    // The rows fill the request by position: address, new_window, link_click, ctrl_or_shift. A row
    // with true, false, false is therefore a new window that no click asked for.
    struct Case {
        NavigationRequest request;
        NavigationVerdict verdict;
    };
    // The lookalike rows all begin with the full text of kOrigin, so a bare prefix comparison
    // would load them. In the row with "@evil" the host is "evil", and "localhost" is only the
    // user part before it. The upper-case rows need scheme and host compared without regard to
    // case.
    const Case cases[] = {
        {{"calvedo://localhost/index.html", false, false, false}, load},
        {{"calvedo://localhost", false, false, false}, load},
        {{"calvedo://localhost/index.html#x", false, true, false}, load},
        {{"CALVEDO://LOCALHOST/index.html", false, false, false}, load},
        {{"calvedo://localhost.evil/index.html", false, false, false}, refuse},
        {{"calvedo://localhost@evil/index.html", false, false, false}, refuse},
        {{"calvedo://localhostx", false, false, false}, refuse},
        {{"https://example.com/", false, false, false}, refuse},        // script or redirect
        {{"https://example.com/", false, true, false}, refuse},         // a plain click stays in the page
        {{"https://example.com/", true, true, false}, open_elsewhere},  // target _blank
        {{"https://example.com/", false, true, true}, open_elsewhere},  // Ctrl or Shift held
        {{"HTTP://example.com/", true, true, false}, open_elsewhere},
        {{"mailto:someone@example.com", true, true, false}, open_elsewhere},
        {{"tel:+123", false, true, true}, open_elsewhere},
        {{"https://example.com/", true, false, false}, refuse},  // window.open from script
        {{"file:///etc/passwd", true, true, false}, refuse},
        {{"cherrystudio://providers/api-keys?v=1", true, true, false}, refuse},
        {{"javascript:alert(1)", true, true, false}, refuse},
        {{"calvedo://localhost/index.html", true, true, false}, refuse},  // no second view of the page
        {{"about:blank", false, false, false}, refuse},
        {{"", true, true, false}, refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge_navigation(c.request, kOrigin), c.verdict)
            << c.request.url << " new_window=" << c.request.new_window << " click=" << c.request.link_click
            << " modifier=" << c.request.ctrl_or_shift;
}

TEST(BridgeProtocol, ReadsCallsAndRefusesWhatIsNoCall) {
    auto call = read_bridge_message(R"({"command":"connect","args":{"tool":"cc","model":"m"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "connect");
    EXPECT_EQ(call->args.object, Json::parse(R"({"tool":"cc","model":"m"})"));
    EXPECT_FALSE(call->args.bytes_payload);

    auto bare = read_bridge_message(R"({"command":"boot"})");
    ASSERT_TRUE(bare);
    // A missing args must not read as null, or handlers that look up keys would meet a value that
    // isn't an object.
    EXPECT_EQ(bare->args.object, Json::object()) << "no args is an empty argument object";

    // The message only announces a bytes payload by its flag; the first call in this test, without
    // the flag, must read as false.
    auto bytes = read_bridge_message(R"({"command":"save_key","bytes":true})");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->args.bytes_payload);

    auto odd_args = read_bridge_message(R"({"command":"save_key","args":"text"})");
    ASSERT_TRUE(odd_args) << "argument checks are the dispatcher's";
    EXPECT_EQ(odd_args->args.object, Json("text"));

    // The list covers text that is no JSON, JSON that is no object, a command that is absent or
    // not a string, and a message cut short. Each must give an empty result; an exception would
    // fail the test too.
    for (const char* text :
         {"", "null", "[]", "\"boot\"", R"({"args":{}})", R"({"command":1})", "{\"command\":"})
        EXPECT_FALSE(read_bridge_message(text)) << text;
}

TEST(BridgeProtocol, RepliesCarryTheOutcomeAndAlwaysSerialise) {
    EXPECT_EQ(encode_bridge_reply(true, nullptr), R"({"ok":true,"value":null})");
    EXPECT_EQ(encode_bridge_reply(false, Json("Command x not found")),
              R"({"ok":false,"value":"Command x not found"})");
    Json problem = Json::object();
    problem["type"] = "file";
    // The bytes FF and FE can't occur in UTF-8, yet a file name on Linux may hold them. Each
    // becomes one U+FFFD, the bytes EF BF BD, so the page still gets a reply it can parse.
    problem["file"] = std::string("bad \xff\xfe name");
    const std::string reply = encode_bridge_reply(false, problem);
    // The comparison is on the exact text, so it also fixes the key order: "type" was inserted
    // first and must come out first.
    EXPECT_EQ(reply,
              "{\"ok\":false,\"value\":{\"type\":\"file\",\"file\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD name\"}}");
    EXPECT_EQ(encode_event_payload(Json::object({{"stage", "download"}, {"received", 10}})),
              R"({"stage":"download","received":10})");
    // C3 opens a two-byte sequence that never ends, which must give one replacement character and
    // not an error.
    EXPECT_EQ(encode_event_payload(Json(std::string("\xc3"))), "\"\xEF\xBF\xBD\"");
}

TEST(PreferredLanguages, FromTheLocaleSettingsAsGettextReadsThem) {
    struct Case {
        EnvMap env;
        std::vector<std::string> languages;
    };
    // The first non-empty value of LC_ALL, LC_MESSAGES and LANG sets the locale, and LANGUAGE, if
    // set, then replaces it with a list in order of preference. Codeset and modifier are dropped
    // and "_" becomes "-", so "de_DE.UTF-8@euro" gives "de-DE". Empty or malformed entries in
    // LANGUAGE are skipped.
    const Case cases[] = {
        {{{"LANG", "pt_BR.UTF-8"}}, {"pt-BR"}},
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de-DE"}},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:ja_JP:en_US"}}, {"fr", "ja-JP", "en-US"}},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, {}},  // LANGUAGE is ignored under the C locale
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, {"ko-KR"}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}, {"LC_ALL", "zh_HK.UTF-8"}}, {"zh-HK"}},
        {{{"LC_ALL", ""}, {"LANG", "es_ES.UTF-8"}}, {"es-ES"}},
        {{{"LANG", "POSIX"}}, {}},
        {{}, {}},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "::en_US:"}}, {"en-US"}},
        {{{"LANG", "hi_IN"}, {"LANGUAGE", "bad value:hi_IN"}}, {"hi-IN"}},
    };
    for (const Case& c : cases) {
        // The whole environment goes into the failure message, since the rows have no names.
        std::string shown;
        for (const auto& [name, value] : c.env)
            shown += name + "=" + value + " ";
        EXPECT_EQ(preferred_languages(c.env), c.languages) << shown;
    }
}

TEST(InstanceFolder, RuntimeFolderElseTheDataFolder) {
    // The trailing slash is dropped, so the result can be compared and extended as a plain path.
    EXPECT_EQ(instance_lock_folder({{"XDG_RUNTIME_DIR", "/run/user/7/"}, {"HOME", "/home/u"}}),
              "/run/user/7");
    // A relative runtime folder counts as unset, since it would mean a different place for each
    // working folder, and two launches could then miss each other's lock.
    EXPECT_EQ(instance_lock_folder({{"XDG_RUNTIME_DIR", "relative"}, {"HOME", "/home/u"}}),
              "/home/u/.local/share/Calvedo Desktop");
    EXPECT_EQ(instance_lock_folder({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}),
              "/data/Calvedo Desktop");

    auto folders = web_view_folders({{"HOME", "/home/u"}}, "io.example.app");
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->data, "/home/u/.local/share/io.example.app");
    EXPECT_EQ(folders->cache, "/home/u/.cache/io.example.app");
    // Each variable replaces only its own default root; the identifier is still appended to both.
    folders =
        web_view_folders({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, "id");
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->data, "/d/id");
    EXPECT_EQ(folders->cache, "/c/id");
}

}  // namespace
}  // namespace calvedo

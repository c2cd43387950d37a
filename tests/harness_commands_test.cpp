// The import, link, test and upload commands through the command harness: the real opener handing links to
// handlers registered in temporary XDG folders (and refusing a scheme without one), and uploads started
// together.

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/tools/cherry_import_link.hpp"
#include "platform/url_opener.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "support/harness_service.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::FakeService;
using testing::HarnessSession;
using testing::ScriptedResponse;
using testing::TempDir;

const std::string kHarnessKey = "cv-harness-commands-key-0001";

std::vector<std::string> service_args(const FakeService& fake, const std::string& opener) {
    auto out = testing::fake_service_options(fake);
    out.insert(out.end(), {"--keystore", "memory", "--opener", opener});
    return out;
}

// A desktop session of its own: a home, XDG folders with nothing of the machine's in them, and recording
// handlers registered for chosen schemes or types. Each handler appends every address it is given to its
// own file.
struct Desktop {
    TempDir root;

    Desktop() {
        for (const char* dir : {"home", "data/applications", "system-data", "config", "system-config", "bin"})
            std::filesystem::create_directories(root / dir);
    }

    std::map<std::string, std::string> env() const {
        return {{"HOME", (root / "home").string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_DATA_DIRS", (root / "system-data").string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_CONFIG_DIRS", (root / "system-config").string()},
                {"PATH", "/usr/bin:/bin"}};
    }

    // Registers `name` for the types and makes it the default handler of each.
    void add_handler(const std::string& name, const std::vector<std::string>& types) {
        const auto script = root / "bin" / name;
        testing::write_text(script,
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + received_file(name).string() + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::string mime;
        for (const auto& type : types) {
            mime += type + ";";
            defaults_ += type + "=" + name + ".desktop\n";
        }
        testing::write_text(root / "data/applications" / (name + ".desktop"),
                            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script.string() +
                                " %u\nMimeType=" + mime + "\nNoDisplay=true\n");
        testing::write_text(root / "config/mimeapps.list", "[Default Applications]\n" + defaults_);
    }

    std::filesystem::path received_file(const std::string& name) const { return root / (name + ".received"); }

    // What the handler received, waiting a while for it to have run.
    std::string received(const std::string& name, bool expect_something = true) const {
        const auto file = received_file(name);
        for (int i = 0; i < (expect_something ? 200 : 20); ++i) {
            if (std::filesystem::exists(file)) return testing::read_text(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    std::string log_text() const {
        return testing::read_text(root / "data/Calvedo Desktop/logs/desktop.log");
    }

  private:
    std::string defaults_;
};

struct HarnessCommandsTest : ::testing::Test {
    FakeService fake;
    void SetUp() override {
        fake.on("GET", "/v1/models", ScriptedResponse{200, R"({"data":[{"id":"claude-sonnet-5-5"}]})"});
        fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
        fake.answer_probes_and_log_uploads("DL-7Q2X9");
    }
};

TEST_F(HarnessCommandsTest, TheSystemOpenerHandsEachAddressToItsSchemesHandler) {
    Desktop desktop;
    desktop.add_handler("cherry-recorder", {"x-scheme-handler/cherrystudio"});
    desktop.add_handler("browser-recorder", {"x-scheme-handler/https", "x-scheme-handler/http"});
    HarnessSession h(desktop.env(), service_args(fake, "system"));
    ASSERT_EQ(h.call("save_key", {{"input", kHarnessKey}})["ok"], Json::array());
    EXPECT_EQ(h.call("import_tool", {{"tool", "ch"}})["ok"], nullptr);
    EXPECT_EQ(h.call("open", {{"page", "install-ch"}, {"lang", "en"}})["ok"], nullptr);
    const auto run = h.finish();
    EXPECT_EQ(run.exit_code, 0);
    // Links printed by the harness would mean the system opener was not used.
    EXPECT_TRUE(run.opened().empty());

    EXPECT_EQ(desktop.received("cherry-recorder"),
              cherry_import_link(compiled_brand(), compiled_brand().site, kHarnessKey) + "\n");
    EXPECT_EQ(desktop.received("browser-recorder"), "https://www.cherry-ai.com/download\n");
    const std::string log = desktop.log_text();
    EXPECT_NE(log.find(" INFO cherry_import tool=ch result=ok\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kHarnessKey), std::string::npos);
    EXPECT_EQ(log.find("cherrystudio:"), std::string::npos);
}

// Measured with xdg-open: a scheme without a handler goes to the web browser, and for the import link that
// puts the key in the browser. Here a browser and catch-all handlers are registered, Cherry Studio is not.
TEST_F(HarnessCommandsTest, AnImportWithoutCherryStudioIsRefusedAndGoesNowhereElse) {
    Desktop desktop;
    desktop.add_handler("browser-recorder", {"x-scheme-handler/https", "x-scheme-handler/http"});
    desktop.add_handler("catch-all-recorder", {"application/octet-stream", "text/plain", "text/html"});
    HarnessSession h(desktop.env(), service_args(fake, "system"));
    ASSERT_EQ(h.call("save_key", {{"input", kHarnessKey}})["ok"], Json::array());
    EXPECT_EQ(h.call("import_tool", {{"tool", "ch"}})["err"], Json::object({{"type", "refused"}}));
    EXPECT_EQ(h.finish().exit_code, 0);

    EXPECT_EQ(desktop.received("browser-recorder", false), "");
    EXPECT_EQ(desktop.received("catch-all-recorder", false), "");
    const std::string log = desktop.log_text();
    EXPECT_NE(log.find(" ERROR cherry_import tool=ch result=failed problem=refused\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(kHarnessKey), std::string::npos);
    EXPECT_EQ(log.find("cherrystudio:"), std::string::npos);
    ASSERT_TRUE(fake.wait_for("/api/desktop/report", 2));
    std::vector<std::string> codes;
    for (const auto& r : fake.requests_to("/api/desktop/report")) {
        EXPECT_EQ(r.body.find(kHarnessKey), std::string::npos);
        EXPECT_EQ(r.body.find("cherrystudio"), std::string::npos);
        codes.push_back(Json::parse(r.body)["code"]);
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), "ch:refused"), codes.end());
}

TEST(SystemOpener, HandsOnlyTheSchemesTheProgramUses) {
    // Refused before any handler is looked up, so these never reach the machine's own handlers.
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "data:text/html,x",
          "cherrystudio", "", ":https://example.com", "smb://host/share"})
        EXPECT_FALSE(open_with_default_handler(url)) << url;
}

// The update page is opened from the rules the service sent; it is safe to open only because the update check
// holds every download address of a rules document to https on the service's own hosts. So the two are
// tested together: each document is fetched by check_update, then open update shows what is in force.
TEST_F(HarnessCommandsTest, TheUpdatePageComesOnlyFromRulesWhoseAddressesPassedTheGuard) {
    const std::string accepted = "https://dl.calvedo-api.io/Calvedo_1.2.0_x64-setup.exe";
    struct Case {
        std::string windows_download;
        std::string opened;  // what open update shows after the fetch
    };
    const std::string builtin = std::string(compiled_brand().api_base) + "/workspace";
    const Case cases[] = {
        {"https://calvedo-api.io@evil.example/x.exe", builtin},
        {"https://evilcalvedo-api.io/x.exe", builtin},
        {"http://calvedo-api.io/x.exe", builtin},
        {"https://203.0.113.7/x.exe", builtin},
        // A WHATWG reader (a browser) sees the host evil.example here; libcurl's reader would see ours.
        {"https://evil.example\\@calvedo-api.io/x.exe", builtin},
        {"", builtin},
        {accepted, accepted},
        // A refused document leaves the rules in force as they were.
        {"https://evil.example/x.exe", accepted},
        // Opened as the URL the guard read, written out again.
        {"HTTPS://CALVEDO-API.IO/x.exe", "https://calvedo-api.io/x.exe"},
    };
    TempDir home;
    HarnessSession h({{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}}, service_args(fake, "print"));
    for (const auto& c : cases) {
        Json rules = Json::object();
        rules["latest"] = "1.1.0";
        rules["downloads"] = {{"windows-x64", {{"url", c.windows_download}}}};
        fake.on("GET", "/desktop/desktop-rules.json", ScriptedResponse{200, rules.dump()});
        const Json checked = h.call("check_update");
        EXPECT_TRUE(checked.contains("ok")) << checked.dump();
        EXPECT_EQ(h.call("open", {{"page", "update"}, {"lang", "en"}})["ok"], nullptr);
    }
    const auto run = h.finish();
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.opened);
    EXPECT_EQ(run.opened(), expected);
}

TEST_F(HarnessCommandsTest, OfTwoUploadsSentTogetherOneGoesThrough) {
    TempDir home;
    HarnessSession h({{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}}, service_args(fake, "print"));
    const int first = h.send("upload_logs");
    const int second = h.send("upload_logs");
    std::vector<Json> answers{h.wait_for(first), h.wait_for(second)};
    h.finish();
    std::vector<std::string> got;
    for (const auto& a : answers)
        got.push_back(a.contains("ok") ? "ok " + a["ok"].dump() : "err " + a["err"].dump());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{R"(err "tooMany")", R"(ok "DL-7Q2X9")"}));
    EXPECT_EQ(fake.requests_to("/api/desktop/logs").size(), 1u);
}

}  // namespace
}  // namespace calvedo

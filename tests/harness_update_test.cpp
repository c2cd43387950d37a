// The update install end to end through the command harness: a fake installer (a shell script named like
// the Windows installer, recording its arguments) signed by Debian's minisign with the conformance keys,
// served by the fake service, verified, written into a private folder and started; then the program ends.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "support/harness_service.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace calvedo {
namespace {

using testing::kManifest;
using testing::FakeService;
using testing::HarnessRun;
using testing::request;
using testing::run_harness;
using testing::ScriptedResponse;
using testing::TempDir;

// The default package path, and the one whose requests the tests count. Its last part is also the
// file name they look for inside the update folder.
const std::string kInstallerPath = "/download/Calvedo_1.2.0_x64-setup.exe";

// One offer of an update. The defaults make a valid one, signed with key A for version 1.2.0, so a
// test changes only the field it is about and a refusal can be put down to that change.
struct Publication {
    std::string version = "1.2.0";
    std::string path = kInstallerPath;
    std::string scheme = "https";
    std::filesystem::path key = testing::key_a_secret();
    // Fields parted by tabs. The version named here has to equal `version`, or the install ends
    // with the signature error, so change the two together.
    std::string trusted_comment = "timestamp:1700000000\tfile:setup.exe\tversion:1.2.0";
    std::optional<std::string> served;  // the bytes served, when they are not the signed ones
    // Sets the status and the pace of the package answer. publish() overwrites its body and
    // content type, so other bytes have to go in through `served`.
    ScriptedResponse answer;
};

// GoogleTest builds a new fixture for each test, so no log, folder or record carries over between
// tests. The cases of a loop inside one test do share them and have to allow for what earlier
// cases left.
struct HarnessUpdateTest : ::testing::Test {
    FakeService fake;
    TempDir home;
    TempDir work;
    // Written by the fake installer when it runs, so its absence shows that nothing was started.
    // Members are initialised in the order of their declaration, so this one must stay below
    // `work`.
    std::filesystem::path record = work / "installer-args";

    void SetUp() override { fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"}); }

    // HOME leads the program into the temporary folder, and data_dir() has to name the same place
    // below it, or the log and the update folders are not found.
    std::map<std::string, std::string> env() const {
        return {{"HOME", home.str()}, {"PATH", "/usr/bin:/bin"}};
    }
    // The first test compares the installer's recorded arguments with this list one by one, so
    // repeated calls must give the same options in the same order.
    std::vector<std::string> args(bool with_key = true) const {
        auto out = testing::fake_service_options(fake);
        out.insert(out.end(), {"--keystore", "memory"});
        if (with_key) out.insert(out.end(), {"--updater-pubkey", testing::key_a_setting_file().string()});
        return out;
    }
    std::filesystem::path data_dir() const { return home / ".local/share/Calvedo Desktop"; }
    // Reads the whole log, so after several runs in one home it returns the lines of all of them,
    // oldest first.
    std::vector<std::string> update_lines() const {
        std::vector<std::string> out;
        std::istringstream in(testing::read_text(data_dir() / "logs" / "desktop.log"));
        for (std::string line; std::getline(in, line);) {
            // Drops everything up to the first space, so that the expected lines can start with
            // the level. Without a space, find gives npos, npos + 1 wraps to 0 and the line stays
            // whole.
            auto rest = line.substr(line.find(' ') + 1);
            if (rest.find(" update_") != std::string::npos) out.push_back(rest);
        }
        return out;
    }
    std::vector<std::string> update_folders() const {
        return testing::names_with_prefix(data_dir(), "update-");
    }

    // Signs `package` as `p` says and serves the manifest and the package.
    void publish(const std::string& package, Publication p = {}) {
        testing::write_text(work / "signed-package", package);
        // The signature is made over `package` even when `served` holds other bytes; that mismatch
        // is what the tampered case needs.
        const auto signature = testing::minisign_sign(work / "signed-package", p.key, p.trusted_comment);
        const std::string url = p.scheme + "://calvedo-api.io" + p.path;
        fake.on("GET", kManifest,
                ScriptedResponse{200, testing::update_manifest(p.version, url, signature).dump()});
        // `p` is the function's own copy, so filling in the answer here leaves the caller's
        // Publication as it was.
        p.answer.body = p.served.value_or(package);
        p.answer.content_type = "application/octet-stream";
        fake.on("GET", p.path, p.answer);
    }

    // The padding is a single shell comment line, so it adds size without adding a command. With
    // chunks of 16,384 bytes, 200,000 bytes need at least 13 of them.
    std::string installer() const {
        // Padded so that the package arrives in several chunks.
        return testing::fake_installer_script(record) + "# " + std::string(200000, '=') + "\n";
    }

    HarnessRun install(bool with_key = true, std::map<std::string, std::string> extra_env = {}) {
        auto e = env();
        // insert keeps entries that are already there, so extra_env can add a variable such as
        // SYSTEMROOT but cannot replace HOME or PATH.
        e.insert(extra_env.begin(), extra_env.end());
        return run_harness(e, args(with_key), {request(1, "install_update")});
    }
};

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// `info` starts zeroed, so a path that cannot be read gives mode 0 and fails a comparison with
// 0700. The mask removes the file type bits and keeps the permissions.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(HarnessUpdateTest, ASignedInstallerIsDownloadedVerifiedAndStarted) {
    Publication p;
    p.answer.chunk_size = 16 * 1024;
    const std::string package = installer();
    publish(package, p);
    auto run = install();

    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    // Success is answered with null; a failure would give an object with "err", as the tests below
    // show.
    EXPECT_TRUE(run.answer(1).is_null()) << run.answer(1).dump();
    // Progress in order, the last download event complete, then the install event, then the exit.
    std::vector<Json> progress;
    std::size_t exit_line = 0;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        if (run.lines[i].contains("event")) progress.push_back(run.lines[i]["payload"]);
        if (run.lines[i].contains("exit")) exit_line = i;
    }
    // back() needs an element, and there must be at least one download event before the install
    // event for the loop below to check anything.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back().dump(), R"({"stage":"install"})");
    // Starting at 0 with a strict comparison, the loop rejects an event that reports no bytes yet
    // as well as one that repeats the previous count.
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i]["stage"], "download");
        EXPECT_EQ(progress[i]["total"], package.size());
        EXPECT_GT(progress[i]["downloaded"].get<std::uint64_t>(), last);
        last = progress[i]["downloaded"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, package.size());
    EXPECT_EQ(run.lines.back().dump(), R"({"exit":0})");
    // Nothing may be printed after the exit line, so its index has to be that of the last line.
    EXPECT_EQ(exit_line, run.lines.size() - 1);

    const auto size = std::to_string(package.size());
    EXPECT_EQ(update_lines(), (std::vector<std::string>{
                                  "INFO update_download_start version=1.2.0 bytes=0",
                                  "INFO update_download_size version=1.2.0 bytes=" + size,
                                  "INFO update_download_complete version=1.2.0 bytes=" + size,
                                  "INFO update_install version=1.2.0",
                              }));

    // The installer gets the passive switches and the program's own start arguments, each quoted.
    std::vector<std::string> expected{"/P", "/UPDATE", "/R", "/ARGS"};
    for (const auto& a : args())
        expected.push_back(quoted(a));
    // The installer is a process of its own and may write its record after the program has ended,
    // so the test waits for the file instead of reading it at once.
    EXPECT_EQ(testing::wait_for_record(record), expected);

    auto folders = update_folders();
    ASSERT_EQ(folders.size(), 1u);
    const auto folder = data_dir() / folders[0];
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "Calvedo_1.2.0_x64-setup.exe"), 0700u);
    EXPECT_EQ(testing::read_text(folder / "Calvedo_1.2.0_x64-setup.exe"), package);

    auto download = fake.requests_to(kInstallerPath);
    ASSERT_EQ(download.size(), 1u);
    // The version in the user agent is that of the running program, 1.1.0, not the offered 1.2.0.
    EXPECT_EQ(download[0].header("user-agent"), "CalvedoUpdater/1.1.0");
    EXPECT_FALSE(download[0].has_header("authorization"));
}

TEST_F(HarnessUpdateTest, WithoutALengthEveryEventHasNoTotal) {
    Publication p;
    // A chunked answer declares no length, so the total stays null and the log below has no
    // update_download_size line between start and complete.
    p.answer.chunked = true;
    p.answer.chunk_size = 16 * 1024;
    const std::string package = installer();
    publish(package, p);
    auto run = install();
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    auto events = run.events("desktop-update-progress");
    ASSERT_GE(events.size(), 2u);
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i]["total"], nullptr) << events[i].dump();
    EXPECT_EQ(events.back().dump(), R"({"stage":"install"})");
    const auto size = std::to_string(package.size());
    EXPECT_EQ(update_lines(), (std::vector<std::string>{
                                  "INFO update_download_start version=1.2.0 bytes=0",
                                  "INFO update_download_complete version=1.2.0 bytes=" + size,
                                  "INFO update_install version=1.2.0",
                              }));
    EXPECT_FALSE(testing::wait_for_record(record).empty());
}

TEST_F(HarnessUpdateTest, APackageThatDoesNotVerifyIsNeverStarted) {
    struct Case {
        const char* name;
        std::function<void(Publication&)> change;
    };
    // The first case breaks the bytes, the second the key, since args() names key A, and the last
    // two the version in the signed comment: 1.2.1 against the manifest's 1.2.0, then none at all.
    const Case cases[] = {
        {"a tampered package", [](Publication& p) { p.served = std::string("#!/bin/sh\ntouch /tmp/x\n"); }},
        {"signed by another key", [](Publication& p) { p.key = testing::key_b_secret(); }},
        {"the signature names another version",
         [](Publication& p) { p.trusted_comment = "timestamp:1700000000\tversion:1.2.1"; }},
        {"the signature names no version",
         [](Publication& p) { p.trusted_comment = "timestamp:1700000000\tfile:setup.exe\thashed"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publication p;
        c.change(p);
        publish(installer(), p);
        auto run = install();
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.answer(1).dump(), R"({"id":1,"err":"signature"})");
        auto lines = update_lines();
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, because the log keeps growing over the four cases.
        EXPECT_EQ(lines.back(), "ERROR update_failed stage=download result=signature");
        // Verification still belongs to the download stage, so no install event may have been
        // sent.
        for (const auto& event : run.events("desktop-update-progress"))
            EXPECT_EQ(event["stage"], "download");
        EXPECT_TRUE(update_folders().empty());
    }
    // One check after the loop covers all four runs, since they share this path.
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(HarnessUpdateTest, DownloadFailuresBeforeAnyByteCounts) {
    struct Case {
        const char* name;
        Publication p;
        std::vector<std::string> lines;
        std::size_t package_requests;
    };
    Publication http;
    http.scheme = "http";
    Publication missing;
    missing.answer.status = 404;
    const Case cases[] = {
        {"an http package address", http, {"ERROR update_failed stage=download result=download"}, 0},
        {"a 404 answer",
         missing,
         {"INFO update_download_start version=1.2.0 bytes=0",
          "ERROR update_failed stage=download result=download"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log goes with the folder, so update_lines() holds this run alone and can be compared
        // in full.
        std::filesystem::remove_all(data_dir());
        publish(installer(), c.p);
        // Forgets the requests of the case before, so that package_requests counts this run only.
        // The answers published just above have to outlast it.
        fake.clear();
        auto run = install();
        EXPECT_EQ(run.answer(1).dump(), R"({"id":1,"err":"download"})");
        EXPECT_EQ(update_lines(), c.lines);
        EXPECT_TRUE(run.events("desktop-update-progress").empty());
        // The http address is turned down before the start line and before any request, hence 0;
        // the 404 is only known after asking, hence 1.
        EXPECT_EQ(fake.requests_to(kInstallerPath).size(), c.package_requests);
    }
}

TEST_F(HarnessUpdateTest, TwoInstallsAtOnceOneIsRefusedAtOnce) {
    Publication p;
    p.answer.chunk_size = 16 * 1024;
    // At least 13 chunks with 20 ms between them keep the first install busy for about a quarter
    // of a second, long enough for the second request to meet it.
    p.answer.chunk_delay = std::chrono::milliseconds(20);
    publish(installer(), p);
    auto run = run_harness(env(), args(), {request(1, "install_update"), request(2, "install_update")});
    EXPECT_EQ(run.exit_code, 0);
    const Json first = run.answer(1), second = run.answer(2);
    // Comparing the two booleans with != demands that exactly one install succeeded, without
    // fixing which of them it is.
    EXPECT_TRUE(first.is_null() != second.is_null()) << first.dump() << second.dump();
    const Json refused = first.is_null() ? second : first;
    EXPECT_EQ(refused["err"], "install");
    const auto lines = update_lines();
    // Counted rather than looked up by position, because the refusal can land anywhere among the
    // lines of the running install.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR update_failed stage=install result=install"), 1);
    // A single manifest request shows that the refused install stopped before it asked the service
    // for anything.
    EXPECT_EQ(fake.requests_to(kManifest).size(), 1u);
    EXPECT_FALSE(testing::wait_for_record(record).empty());
}

TEST_F(HarnessUpdateTest, WithoutAPublicKeyNothingIsFetched) {
    // A valid offer is there to be fetched, so the missing requests below can only come from the
    // missing key.
    publish(installer());
    auto run = install(/*with_key=*/false);
    EXPECT_EQ(run.answer(1).dump(), R"({"id":1,"err":"check"})");
    EXPECT_EQ(update_lines(), (std::vector<std::string>{"ERROR update_failed stage=check result=check"}));
    EXPECT_TRUE(fake.requests_to(kManifest).empty());
    EXPECT_TRUE(fake.requests_to(kInstallerPath).empty());
}

TEST_F(HarnessUpdateTest, AnMsiPackageRunsThroughMsiexecUnderTheSystemFolder) {
    const auto system_root = work / "Windows";
    std::filesystem::create_directories(system_root / "System32");
    const auto msiexec = system_root / "System32" / "msiexec.exe";
    testing::write_text(msiexec, testing::fake_installer_script(record));
    // The program has to start this file, so it needs the execute permission.
    std::filesystem::permissions(msiexec, std::filesystem::perms::owner_all);
    Publication p;
    p.path = "/download/Calvedo_1.2.0_x64_en-US.msi";
    // 17 bytes, the number expected in the download event below.
    const std::string package = "MSI package bytes";
    publish(package, p);
    auto run = install(true, {{"SYSTEMROOT", system_root.string()}});
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.lines.back().dump(), R"({"exit":0})");
    // A package smaller than one chunk: one download event, complete, then the install event.
    auto events = run.events("desktop-update-progress");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dump(), R"({"stage":"download","downloaded":17,"total":17})");
    EXPECT_EQ(events[1].dump(), R"({"stage":"install"})");
    auto recorded = testing::wait_for_record(record);
    ASSERT_EQ(recorded.size(), 5u);
    auto folders = update_folders();
    // The rest of the folder's name is not known beforehand, so it is found by its prefix, and
    // there must be exactly one.
    ASSERT_EQ(folders.size(), 1u);
    const auto msi = data_dir() / folders[0] / "Calvedo_1.2.0_x64_en-US.msi";
    // The path contains the space of "Calvedo Desktop", so it has to reach msiexec in quotes to
    // stay one argument.
    EXPECT_EQ(recorded, (std::vector<std::string>{"/i", quoted(msi.string()), "/passive", "/promptrestart",
                                                  "AUTOLAUNCHAPP=True"}));
    EXPECT_EQ(testing::read_text(msi), package);
    EXPECT_EQ(mode_of(msi), 0700u);
}

TEST_F(HarnessUpdateTest, AZipPackageGivesUpItsOneInstaller) {
    Publication p;
    p.path = "/download/Calvedo_1.2.0_x64-setup.nsis.zip";
    const std::string script = installer();
    // The signature covers the archive, not the script inside it, so the installer is unpacked
    // from bytes that were already verified.
    publish(testing::zip_archive({{"Calvedo_1.2.0_x64-setup.exe", script}}), p);
    auto run = install();
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    EXPECT_EQ(run.lines.back().dump(), R"({"exit":0})");
    auto recorded = testing::wait_for_record(record);
    ASSERT_GE(recorded.size(), 4u);
    EXPECT_EQ(recorded[0], "/P");
    auto folders = update_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(testing::read_text(data_dir() / folders[0] / "Calvedo_1.2.0_x64-setup.exe"), script);
    EXPECT_EQ(mode_of(data_dir() / folders[0] / "Calvedo_1.2.0_x64-setup.exe"), 0700u);
}

TEST_F(HarnessUpdateTest, AZipEntryThatClimbsOutIsRefused) {
    Publication p;
    p.path = "/download/Calvedo_1.2.0_x64-setup.nsis.zip";
    // Update folders lie directly in the data folder, so this entry would land at evil.exe in the
    // data folder itself, the path checked below.
    publish(testing::zip_archive({{"../evil.exe", installer()}}), p);
    auto run = install();
    EXPECT_EQ(run.answer(1).dump(), R"({"id":1,"err":"install"})");
    EXPECT_EQ(update_lines().back(), "ERROR update_failed stage=install result=install");
    // The archive is properly signed, so the install stage has already been announced when the
    // entry's name is refused.
    EXPECT_EQ(run.events("desktop-update-progress").back().dump(), R"({"stage":"install"})");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "evil.exe"));
    EXPECT_TRUE(update_folders().empty());
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace calvedo

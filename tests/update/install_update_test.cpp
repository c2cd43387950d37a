// install_update in a real App against the fake service, for what the harness cannot reach: the size cap,
// the stall limit, the rules changing during the download, a held lock, a package that cannot start.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "core/state/app.hpp"
#include "support/fake_service.hpp"
#include "support/test_app.hpp"
#include "support/update_fixture.hpp"
#include "support/updater_app.hpp"

namespace calvedo {
namespace {

using testing::answer_text;
using testing::kManifest;
using testing::ScriptedResponse;
using testing::TempDir;

// Holds the package on disk while it is signed, and adds helpers that read the update lines, the
// progress events and the update folders left in the data directory. The app in t and the fake
// service come from the base fixture.
struct InstallUpdateTest : testing::UpdaterAppTest {
    TempDir work;

    // Publishes `package` (signed by key A for 1.2.0) under `path` on the API host, answered by `answer`
    // with the package as its body.
    void publish(const std::string& path, const std::string& package, ScriptedResponse answer = {}) {
        // The file that is signed and the body that is served come from the same string, so the
        // signature fits the download. A test that wants a failure elsewhere can therefore count
        // on getting past the signature.
        testing::write_text(work / "package", package);
        const auto signature =
            testing::minisign_sign(work / "package", testing::key_a_secret(), "timestamp:1\tversion:1.2.0");
        fake.on(
            "GET", kManifest,
            ScriptedResponse{
                200, testing::update_manifest("1.2.0", "https://calvedo-api.io" + path, signature).dump()});
        // Body and content type are overwritten here, so callers use `answer` only to shape the
        // delivery: declared length, stalls, chunk sizes and delays.
        answer.body = package;
        answer.content_type = "application/octet-stream";
        fake.on("GET", path, answer);
    }

    // Matches every event whose name starts with "update_", cleanup lines included, so tests that
    // care only about the outcome look at the last line.
    std::vector<std::string> update_lines() const {
        std::vector<std::string> out;
        for (auto& line : t->operation_events())
            if (line.find(" update_") != std::string::npos) out.push_back(line);
        return out;
    }
    std::vector<Json> progress_events() {
        // The events are copied while the shell's lock is held, so the caller can walk the
        // returned list without it.
        std::lock_guard guard(t->shell.lock);
        std::vector<Json> out;
        for (const auto& [name, payload] : t->shell.events)
            if (name == "desktop-update-progress") out.push_back(payload);
        return out;
    }
    // Returns bare names of whatever starts with "update-", so a leftover folder from a failed
    // install shows up here.
    std::vector<std::string> update_folders() const {
        return testing::names_with_prefix(t->app->data_dir, "update-");
    }
};

TEST_F(InstallUpdateTest, APackageOverTheSizeCapIsRefused) {
    t->app->updater.max_package_bytes = 64 * 1024;
    struct Case {
        const char* name;
        ScriptedResponse answer;
        std::string body;
    };
    // The two answers need different checks. A declared length can be refused up front, but a body
    // without a length must be counted as it arrives, because a check made at the end would never
    // be reached.
    ScriptedResponse declared;  // a Content-Length above the cap: refused before any byte is read
    declared.declared_length = 1024 * 1024 * 1024;
    ScriptedResponse endless;  // no length, and it never stops
    endless.endless = true;
    const Case cases[] = {
        {"a declared length above the cap", declared, "x"},
        {"a chunked body that never ends", endless, std::string(16 * 1024, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_app();
        // start_app brings a new App with its own limits, so the cap has to be set again for each
        // case, after the start and before the install.
        t->app->updater.max_package_bytes = 64 * 1024;
        publish("/download/big.exe", c.body, c.answer);
        EXPECT_EQ(answer_text(t->call("install_update")), R"(err "download")");
        auto lines = update_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ERROR update_failed stage=download result=download");
        // Progress may not go past the cap of 65536 bytes either, so the chunk that would cross it
        // must be refused before it is reported.
        for (const auto& event : progress_events())
            EXPECT_LE(event["downloaded"].get<std::uint64_t>(), 64u * 1024);
        EXPECT_TRUE(update_folders().empty());
    }
}

// The service sends 100 of 1000 bytes and then pauses for 20 seconds, against a stall limit of 1
// second. Finishing in under 10 seconds shows that the limit ended the download and not the end of
// the pause.
TEST_F(InstallUpdateTest, AStalledDownloadGivesUpAndFreesTheLock) {
    t->app->updater.stall_limit = std::chrono::seconds(1);
    ScriptedResponse stalled;
    stalled.stall_after = 100;
    stalled.stall = std::chrono::seconds(20);
    publish("/download/setup.exe", std::string(1000, 'x'), stalled);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(answer_text(t->call("install_update")), R"(err "net")");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(update_lines().back(), "ERROR update_failed stage=download result=net");
    // The next install is not refused as one already running.
    fake.on("GET", "/download/setup.exe", ScriptedResponse{404, "gone", "text/plain"});
    // "download" comes from the 404. If the stalled install still held the lock, the answer would
    // be "install", as in the held-lock test below.
    EXPECT_EQ(answer_text(t->call("install_update")), R"(err "download")");
}

TEST_F(InstallUpdateTest, ARuleRaisedDuringTheDownloadStopsTheInstall) {
    // The 400 padding bytes and the script make at least five chunks of 100 bytes, sent 100 ms
    // apart. That leaves a few hundred milliseconds in which to change the rules while the package
    // is still arriving.
    ScriptedResponse slow;
    slow.chunk_size = 100;
    slow.chunk_delay = std::chrono::milliseconds(100);
    TempDir record;
    publish("/download/setup.exe", testing::fake_installer_script(record / "args") + std::string(400, '#'),
            slow);
    // send returns a future at once, where call would wait for the answer. Waiting for the package
    // request then makes sure the install has passed its first check of the rules before they are
    // raised.
    auto answer = t->send("install_update");
    ASSERT_TRUE(fake.wait_for("/download/setup.exe", 1));
    Rules raised = rules_snapshot(*t->app);
    // The package is 1.2.0, so with a minimum of 1.3.0 it would be out of date as soon as it was
    // installed. The rules must be looked at again after the download, which is why the failure is
    // a "check" at the install stage.
    raised.min_version = "1.3.0";
    t->app->rules.set(raised);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer_text(answer.get()), R"(err "check")");
    auto lines = update_lines();
    EXPECT_EQ(lines.back(), "ERROR update_failed stage=install result=check");
    // The fake installer writes its arguments to this file, so its absence means the installer was
    // never started.
    EXPECT_FALSE(std::filesystem::exists(record / "args"));
}

TEST_F(InstallUpdateTest, ASecondInstallNeverReleasesTheLockItDidNotTake) {
    // The lock is taken on another thread, standing in for a running install. The first promise
    // tells the test that the lock is held, the second tells the holder to let go.
    std::promise<void> held, release;
    std::thread holder([&] {
        std::lock_guard guard(t->app->install_lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_EQ(answer_text(t->call("install_update")), R"(err "install")");
    EXPECT_EQ(update_lines(), (std::vector<std::string>{"ERROR update_failed stage=install result=install"}));
    // Still held by the first install: a third is refused too.
    EXPECT_EQ(answer_text(t->call("install_update")), R"(err "install")");
    // The refusal comes before any network traffic: not even the manifest is requested.
    EXPECT_TRUE(fake.requests_to(kManifest).empty());
    // The holder must be released before the join, or the join would wait forever, and a
    // std::thread destroyed while still joinable ends the process.
    release.set_value();
    holder.join();
}

// These packages download and verify normally and fail only when they are unpacked or started.
// Whatever the reason, the update folder must be gone and the program must keep running.
TEST_F(InstallUpdateTest, WhatCannotBeInstalledFailsAtTheInstallStageAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string path;
        std::string package;
        const char* kind;
    };
    // The "\x7f" literal is split because the E of "ELF" is a hex digit and would be read as part
    // of the escape. The last zip holds 262154 bytes that compress well and claims only 100, so
    // neither the download size nor the claimed size passes the 65536 cap. Only counting the bytes
    // as they are unpacked does.
    const Case cases[] = {
        {"an unknown package kind", "/download/setup.dmg", "#!/bin/sh\n", "install"},
        {"a zip that escapes", "/download/setup.zip", testing::zip_archive({{"../evil.exe", "#!/bin/sh\n"}}),
         "install"},
        {"not a program", "/download/setup.exe",
         std::string("\x7f"
                     "ELF garbage",
                     12),
         "install"},
        // A few hundred bytes to download, its entry claiming 100 bytes, unpacking past the cap below.
        {"a zip that unpacks past the cap", "/download/setup.zip",
         testing::zip_archive({{.name = "setup.exe",
                                .content = "#!/bin/sh\n" + std::string(256 * 1024, '#'),
                                .claimed_size = 100}}),
         "install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_app();
        t->app->updater.max_package_bytes = 64 * 1024;
        publish(c.path, c.package);
        EXPECT_EQ(answer_text(t->call("install_update")), std::string("err \"") + c.kind + "\"");
        EXPECT_EQ(update_lines().back(), std::string("ERROR update_failed stage=install result=") + c.kind);
        EXPECT_TRUE(update_folders().empty());
        // "../evil.exe" is resolved from inside an update folder, so an entry that escaped would
        // land here, directly in the data folder.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(t->app->data_dir) / "evil.exe"));
        // No exit may be requested after a failed install, or the user would lose the running
        // program and get no update.
        EXPECT_TRUE(t->shell.exits.empty());
    }
}

TEST_F(InstallUpdateTest, AStartedInstallerEndsTheProgramWithoutAnAnswer) {
    TempDir record;
    publish("/download/Calvedo_1.2.0_x64-setup.exe", testing::fake_installer_script(record / "args"));
    // Looks like what a previous update left behind. The program exits once its installer starts
    // and can't remove that folder itself, so the next install has to.
    const auto earlier = std::filesystem::path(t->app->data_dir) / "update-a1B2c3";
    std::filesystem::create_directory(earlier);
    testing::write_text(earlier / "Calvedo_1.1.0_x64-setup.exe", "the last update's installer");
    auto answer = t->send("install_update");
    // A successful install sends no answer, so the test waits for the runtime to go idle instead
    // of for the future.
    t->app->runtime->wait_idle();
    // No answer: the invocation is dropped unsettled once the task has ended.
    if (answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
        // A promise destroyed without a value makes its future ready with a broken-promise error,
        // and get throws that as std::future_error.
        EXPECT_THROW(answer.get(), std::future_error);
    }
    EXPECT_EQ(t->shell.exits, std::vector<int>{0});
    // This shell did not end the process, so the program restarts rather than run beside the installer.
    EXPECT_EQ(t->shell.restarts, 1);
    // The installer is a separate process that may still be starting, so its record is waited for.
    // Only the first four arguments are fixed here; more may follow /ARGS.
    auto args = testing::wait_for_record(record / "args");
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
              (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
    // The earlier update's folder is gone; only this one's remains.
    auto folders = update_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0], "update-a1B2c3");
    const auto installer =
        std::filesystem::path(t->app->data_dir) / folders[0] / "Calvedo_1.2.0_x64-setup.exe";
    // The installer must stay on disk after the program has let go, because the new process runs
    // from that file.
    EXPECT_EQ(testing::read_text(installer), testing::fake_installer_script(record / "args"));
}

#ifndef _WIN32
// Anyone who can write the data folder can plant entries named like the program's update folders. Only the
// program's own folders are emptied: never what a link points to, never another user's folder.
TEST_F(InstallUpdateTest, EarlierUpdateFoldersGoOnlyWhenTheyAreTheProgramsOwn) {
    namespace fs = std::filesystem;
    TempDir record, outside;
    publish("/download/Calvedo_1.2.0_x64-setup.exe", testing::fake_installer_script(record / "args"));
    const fs::path data = t->app->data_dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testing::write_text(outside / "victim" / name, name);
    testing::write_text(outside / "keep.txt", "keep");
    fs::create_directory_symlink(outside / "victim", data / "update-planted");
    fs::create_symlink(outside / "keep.txt", data / "update-file-link");
    testing::write_text(data / "update-other" / "theirs.txt", "theirs");
    // Giving a folder to another user needs root on most systems, so the test stops here when run
    // without that right.
    ASSERT_EQ(::chown((data / "update-other").c_str(), 4242, 4242), 0);
    testing::write_text(data / "update-a1B2c3" / "Calvedo_1.1.0_x64-setup.exe",
                        "the last update's installer");
    // Removing this folder must delete the link itself and leave its target alone, which the check
    // on keep.txt below confirms.
    fs::create_symlink(outside / "keep.txt", data / "update-a1B2c3" / "inside-link");

    t->send("install_update");
    t->app->runtime->wait_idle();
    // The entries left in place must not hold up the update: the install still has to reach its
    // exit.
    ASSERT_EQ(t->shell.exits, std::vector<int>{0});

    std::vector<std::string> victim;
    for (const auto& entry : fs::directory_iterator(outside / "victim"))
        victim.push_back(entry.path().filename().string());
    std::sort(victim.begin(), victim.end());
    // A recursive delete that followed update-planted would have emptied this folder while the
    // link stayed.
    EXPECT_EQ(victim, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(fs::is_symlink(data / "update-planted"));
    EXPECT_TRUE(fs::is_symlink(data / "update-file-link"));
    EXPECT_EQ(testing::read_text(outside / "keep.txt"), "keep");
    EXPECT_EQ(testing::read_text(data / "update-other" / "theirs.txt"), "theirs");
    // symlink_status doesn't follow links, so a dangling link under this name would still count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "update-a1B2c3")));

    std::vector<std::string> cleanup;
    for (const auto& line : t->operation_events())
        if (line.find(" update_cleanup ") != std::string::npos) cleanup.push_back(line);
    // Folder entries come in no fixed order, so the lines are sorted before the comparison. The
    // list is exact: the folder that was removed adds no cleanup line.
    std::sort(cleanup.begin(), cleanup.end());
    EXPECT_EQ(cleanup, (std::vector<std::string>{
                           "ERROR update_cleanup folder=update-file-link result=not_a_folder",
                           "ERROR update_cleanup folder=update-other result=not_ours",
                           "ERROR update_cleanup folder=update-planted result=not_a_folder",
                       }));
}
#endif

}  // namespace
}  // namespace calvedo

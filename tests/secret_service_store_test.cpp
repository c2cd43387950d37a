#include <fcntl.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/build_values.hpp"
#include "platform/credential_store.hpp"
#include "support/keyring.hpp"
#include "support/private_keyring.hpp"

namespace calvedo {
namespace {

using testing_support::KeyringTest;
using testing_support::kKeyringDeadline;

extern "C" char** environ;

// The entry as another program (or an earlier installation) sees it in the keyring.
const SecretSchema* entry_schema() {
    static const SecretSchema schema = {
        .name = build::kAppIdentifier,
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

class SecretServiceStoreTest : public KeyringTest {};

TEST_F(SecretServiceStoreTest, WriteReadReplaceRemove) {
    auto missing = keyring_->read();
    ASSERT_TRUE(missing) << missing.error().reason;
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(keyring_->write("cv-first-key-0001"));
    EXPECT_EQ(keyring_->read().value(), "cv-first-key-0001");

    ASSERT_TRUE(keyring_->write("cv-second-key-0002"));
    // A second store object sees the same credential: it lives in the keyring, not in the object.
    auto other = make_secret_service_store(target_, kKeyringDeadline);
    EXPECT_EQ(other->read().value(), "cv-second-key-0002");

    ASSERT_TRUE(keyring_->remove());
    auto removed = other->read();
    ASSERT_TRUE(removed) << removed.error().reason;
    EXPECT_FALSE(removed->has_value());

    auto again = keyring_->remove();
    EXPECT_TRUE(again) << again.error().reason;
}

TEST_F(SecretServiceStoreTest, TargetsAreSeparate) {
    auto neighbour = make_secret_service_store(target_ + ".neighbour", kKeyringDeadline);
    ASSERT_TRUE(neighbour->write("cv-neighbour-key"));
    EXPECT_FALSE(keyring_->read().value().has_value());
    ASSERT_TRUE(keyring_->write("cv-own-key-00001"));
    ASSERT_TRUE(keyring_->remove());
    EXPECT_EQ(neighbour->read().value(), "cv-neighbour-key");
    EXPECT_TRUE(neighbour->remove());
}

TEST_F(SecretServiceStoreTest, SecretsRoundTripByteForByte) {
    const struct {
        const char* name;
        std::string secret;
    } cases[] = {
        {"non-ASCII text", "cv-\u043A\u043B\u044E\u0447-\u00E9-\U0001F511"},
        {"embedded zero byte", std::string("cv-ab\0cd", 8)},
        {"empty secret is a stored secret, not none", ""},
        {"long key", "cv-" + std::string(4000, 'k')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keyring_->write(c.secret));
        const auto read = keyring_->read();
        ASSERT_TRUE(read) << read.error().reason;
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, c.secret);
    }
}

TEST_F(SecretServiceStoreTest, EntryCarriesTargetUserAndTextSecret) {
    ASSERT_TRUE(keyring_->write("cv-entry-shape-1"));
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(entry_schema(), nullptr, &error, "target",
                                                            target_.c_str(), "user", "api-key", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_NE(value, nullptr);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    EXPECT_EQ(std::string(bytes, length), "cv-entry-shape-1");
    EXPECT_STREQ(secret_value_get_content_type(value), "text/plain");
    secret_value_unref(value);
}

TEST_F(SecretServiceStoreTest, SecretThatIsNotTextIsAFailureNotNone) {
    const std::string stored = "cv-\xFF\xFEnot-text";
    SecretValue* value =
        secret_value_new(stored.data(), static_cast<gssize>(stored.size()), "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(entry_schema(), SECRET_COLLECTION_DEFAULT, "test", value, nullptr,
                                      &error, "target", target_.c_str(), "user", "api-key", nullptr);
    secret_value_unref(value);
    ASSERT_EQ(error, nullptr) << error->message;

    const auto read = keyring_->read();
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().reason.find("not UTF-8"), std::string::npos) << read.error().reason;
    EXPECT_EQ(read.error().reason.find("not-text"), std::string::npos);
}

TEST_F(SecretServiceStoreTest, RefusesToWriteBytesThatAreNotText) {
    ASSERT_TRUE(keyring_->write("cv-kept-key-0001"));
    const auto written = keyring_->write("cv-\xC0\x80-broken");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().reason.find("broken"), std::string::npos);
    EXPECT_EQ(keyring_->read().value(), "cv-kept-key-0001");
}

// Locking the keyring would disturb every other test sharing the session, so this one runs itself again
// in a private session with its own gnome-keyring, and locks that.
constexpr const char* kPrivateKeyringChild = "CALVEDO_PRIVATE_KEYRING_CHILD";

void lock_every_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    GList* collections = secret_service_get_collections(service);
    secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
}

void locked_keyring_scenario() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr) << "the private session gave no bus address";
    // The daemon the session's script started may not have taken its name yet: the store's first call would
    // then make the bus start another one, whose keyring nobody unlocked, and fail for that reason instead.
    const auto ready = testing::wait_for_secret_service(bus);
    ASSERT_TRUE(ready) << ready.error();

    auto store = make_secret_service_store("api-key.calvedo-test.locked", kKeyringDeadline);
    ASSERT_TRUE(store->write("cv-locked-away-01"));
    ASSERT_NO_FATAL_FAILURE(lock_every_collection());

    const auto read = store->read();
    ASSERT_FALSE(read) << "a locked keyring was read as " << (read->has_value() ? "a key" : "no key");
    EXPECT_NE(read.error().reason.find("locked"), std::string::npos) << read.error().reason;

    const auto removed = store->remove();
    EXPECT_FALSE(removed) << "the credential of a locked keyring was reported deleted";
    EXPECT_FALSE(store->write("cv-locked-away-02"));
}

TEST(SecretServiceStoreLockedTest, LockedKeyringIsAFailureNeverNoKey) {
    if (std::getenv(kPrivateKeyringChild) != nullptr) return locked_keyring_scenario();
    const char* skip = std::getenv("CALVEDO_NO_KEYRING");
    if (skip != nullptr && std::string_view(skip) == "1") GTEST_SKIP() << "CALVEDO_NO_KEYRING=1";

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter = "SecretServiceStoreLockedTest.LockedKeyringIsAFailureNeverNoKey";
    const std::string log =
        std::filesystem::temp_directory_path() / ("calvedo-locked-" + std::to_string(getpid()));
    const std::string script =
        std::string("export XDG_DATA_HOME=$(mktemp -d) ") + kPrivateKeyringChild +
        "=1; printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        "\"$1\" --gtest_filter=\"$2\"; status=$?; rm -rf \"$XDG_DATA_HOME\"; exit $status";
    std::vector<std::string> args = {"timeout", "120", "dbus-run-session", "--", "sh", "-c", script, "sh",
                                     self,      filter};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << "cannot start dbus-run-session: " << testing_support::kKeyringHint;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    std::ostringstream output;
    output << std::ifstream(log).rdbuf();
    std::filesystem::remove(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.str();
    EXPECT_NE(output.str().find("[  PASSED  ] 1 test"), std::string::npos) << output.str();
}

// Everything below runs in a fresh child process: the session bus connection is a per-process
// singleton, so a bus that is missing or mute can only be tried where none was opened before.

// The child's own folder for its sockets. mkdtemp gives every run a name of its own, so nothing an earlier
// run left behind (under a process id used again) can be in the way; the child removes it on every way out,
// its deadline alarm included: a hang becomes a death by that signal, which the parent reports, instead of a
// stuck run.
class ChildFolder {
  public:
    ChildFolder(const char* prefix, unsigned deadline_seconds) {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "could not make the folder %s\n", pattern.c_str());
            std::_Exit(5);
        }
        path_ = pattern;
        // The alarm's handler may only call what is safe in a signal handler, so it gets plain copies.
        std::snprintf(alarm_socket_, sizeof(alarm_socket_), "%s", socket().c_str());
        std::snprintf(alarm_folder_, sizeof(alarm_folder_), "%s", path_.c_str());
        std::signal(SIGALRM, on_alarm);
        alarm(deadline_seconds);
    }

    const std::string& path() const { return path_; }
    std::string socket() const { return path_ + "/bus"; }

    [[noreturn]] void remove_and_exit(int code) const {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::fflush(stderr);
        std::_Exit(code);
    }

  private:
    static void on_alarm(int signal_number) {
        unlink(alarm_socket_);
        rmdir(alarm_folder_);
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }

    std::string path_;
    static inline char alarm_socket_[sizeof(sockaddr_un::sun_path) + 64];
    static inline char alarm_folder_[sizeof(sockaddr_un::sun_path) + 64];
};

enum class Bus { unset, dead_socket, mute_socket };

[[noreturn]] void all_calls_fail_in_time(Bus bus) {
    const ChildFolder folder("calvedo-nobus", 30);
    const std::string& dir = folder.path();
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const std::string socket_path = folder.socket();
    switch (bus) {
        case Bus::unset:
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            break;
        case Bus::dead_socket:
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/nothing-here").c_str(), 1);
            break;
        case Bus::mute_socket: {
            // Accepts connections into its backlog and never says a word.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                listen(fd, 16) != 0) {
                std::fprintf(stderr, "could not set up the socket %s\n", socket_path.c_str());
                folder.remove_and_exit(3);
            }
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path).c_str(), 1);
            break;
        }
    }

    const std::string secret = "cv-never-stored-secret-0123";
    const auto deadline = std::chrono::milliseconds(400);
    auto store = make_secret_service_store("api-key.calvedo-test.nobus", deadline);
    const auto started = std::chrono::steady_clock::now();
    const auto read = store->read();
    const auto written = store->write(secret);
    const auto removed = store->remove();
    const auto read_again = store->read();  // after abandoned calls, a new one must not wait on them
    const auto elapsed = std::chrono::steady_clock::now() - started;

    bool ok = !read && !written && !removed && !read_again;
    for (const auto* result : {&written, &removed}) {
        if (!*result) {
            std::fprintf(stderr, "reason: %s\n", result->error().reason.c_str());
            ok = ok && result->error().reason.find(secret) == std::string::npos;
        }
    }
    if (!read) std::fprintf(stderr, "reason: %s\n", read.error().reason.c_str());
    // Four calls, each allowed its deadline, with plenty of room for a slow machine: this checks that
    // nothing waits without bound, not how fast anything is.
    ok = ok && elapsed < 4 * deadline + std::chrono::seconds(10);
    std::fprintf(stderr, "%s\n", ok ? "every call failed in time" : "a call succeeded or took too long");
    folder.remove_and_exit(ok ? 0 : 1);
}

TEST(SecretServiceStoreDeathTest, WithoutAWorkingBusEveryCallFailsInTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        Bus bus;
    } cases[] = {
        {"no bus address at all", Bus::unset},
        {"address of a socket that does not exist", Bus::dead_socket},
        {"bus that never answers", Bus::mute_socket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(all_calls_fail_in_time(c.bus), ::testing::ExitedWithCode(0), "every call failed in time");
    }
}

// A stand-in for the session bus between the store and the real bus: it passes every byte on, but holds back
// a chunk that names one of the given D-Bus members for a while first, as a slow or busy bus does. Each
// direction of a connection is one thread, so everything still arrives in order.
class SlowBus {
  public:
    // Listens on socket_path, in a folder that its owner removes.
    SlowBus(const std::string& real_address, const std::string& socket_path) {
        // "unix:path=/x,guid=..." or "unix:abstract=/x,guid=..."; the first address is the one used.
        const std::string first = real_address.substr(0, real_address.find(';'));
        auto value_of = [&](const std::string& key) -> std::optional<std::string> {
            auto at = first.find(key + "=");
            if (at == std::string::npos) return std::nullopt;
            at += key.size() + 1;
            return first.substr(at, first.find(',', at) - at);
        };
        if (auto path = value_of("path")) {
            real_.sun_family = AF_UNIX;
            path->copy(real_.sun_path, sizeof(real_.sun_path) - 1);
            real_length_ = sizeof(real_);
        } else if (auto name = value_of("abstract")) {
            real_.sun_family = AF_UNIX;
            name->copy(real_.sun_path + 1, sizeof(real_.sun_path) - 2);
            real_length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name->size());
        }
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket_path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        listening_ = listener_ >= 0 &&
                     bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(listener_, 16) == 0;
        if (!listening_) return;
        address_ = "unix:path=" + socket_path;
        std::thread([this] { accept_loop(); }).detach();
    }

    bool usable() const { return real_length_ != 0; }
    bool listening() const { return listening_; }
    const std::string& address() const { return address_; }

    void hold_back(std::vector<std::string> members, std::chrono::milliseconds delay) {
        std::lock_guard guard(lock_);
        members_ = std::move(members);
        delay_ = delay;
    }

  private:
    void accept_loop() {
        while (true) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            const int bus = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(bus, reinterpret_cast<const sockaddr*>(&real_), real_length_) != 0) {
                close(client);
                continue;
            }
            std::thread([this, client, bus] { pump(client, bus, true); }).detach();
            std::thread([this, client, bus] { pump(bus, client, false); }).detach();
        }
    }

    void pump(int from, int to, bool towards_bus) {
        std::vector<char> buffer(1 << 16);
        while (true) {
            const ssize_t got = read(from, buffer.data(), buffer.size());
            if (got <= 0) break;
            if (towards_bus) {
                const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
                std::chrono::milliseconds delay{0};
                {
                    std::lock_guard guard(lock_);
                    for (const auto& member : members_)
                        if (chunk.find(member) != std::string_view::npos) delay = delay_;
                }
                std::this_thread::sleep_for(delay);
            }
            for (ssize_t sent = 0; sent < got;) {
                const ssize_t n = write(to, buffer.data() + sent, static_cast<std::size_t>(got - sent));
                if (n <= 0) return;
                sent += n;
            }
        }
        shutdown(to, SHUT_WR);
    }

    sockaddr_un real_{};
    socklen_t real_length_ = 0;
    std::string address_;
    int listener_ = -1;
    bool listening_ = false;
    std::mutex lock_;
    std::vector<std::string> members_;
    std::chrono::milliseconds delay_{0};
};

// What the store holds once every call of it has ended: a read waits for an earlier call still on its way.
std::optional<std::optional<std::string>> settled_value(CredentialStore& store) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto read = store.read();
        if (read) return *read;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return std::nullopt;
}

[[noreturn]] void late_changes_match_the_reported_outcome() {
    const ChildFolder folder("calvedo-slowbus", 120);
    SlowBus bus(std::getenv("DBUS_SESSION_BUS_ADDRESS"), folder.socket());
    if (!bus.usable()) {
        std::fprintf(stderr, "the session bus address has neither a path nor an abstract name\n");
        folder.remove_and_exit(4);
    }
    if (!bus.listening()) {
        std::fprintf(stderr, "could not set up the socket %s\n", folder.socket().c_str());
        folder.remove_and_exit(3);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    const std::string before = "cv-key-before-the-change";
    const std::string after = "cv-key-the-change-would-store";
    const auto deadline = std::chrono::milliseconds(1500);
    auto store =
        make_secret_service_store("api-key.calvedo-test.latebus." + std::to_string(getpid()), deadline);
    bool ok = true;
    auto check = [&](bool condition, const char* what) {
        if (!condition) std::fprintf(stderr, "failed: %s\n", what);
        ok = ok && condition;
    };

    // The change reaches the service only after the caller's deadline: the caller is told it failed, so the
    // store must hold what it held before once everything has landed.
    const struct {
        const char* member;  // the D-Bus call that is held back
        bool remove;
    } cases[] = {{"CreateItem", false}, {"Delete", true}};
    for (const auto& c : cases) {
        check(store->write(before).has_value(), "the key is stored before the slow change");
        bus.hold_back({c.member}, std::chrono::milliseconds(4000));
        const bool changed = c.remove ? store->remove().has_value() : store->write(after).has_value();
        bus.hold_back({}, std::chrono::milliseconds(0));
        check(!changed, "a change that missed its deadline is reported as failed");
        const auto held = settled_value(*store);
        check(held.has_value(), "the store answers again once the late change has landed");
        check(held && *held == std::optional<std::string>(before),
              c.remove ? "a late removal is undone" : "a late write is undone");
    }

    // A change that is slow but within its deadline is reported and kept as it is.
    bus.hold_back({"CreateItem"}, std::chrono::milliseconds(200));
    check(store->write(after).has_value(), "a change within its deadline succeeds");
    bus.hold_back({}, std::chrono::milliseconds(0));
    const auto held = settled_value(*store);
    check(held && *held == std::optional<std::string>(after), "and it is what the store holds");

    (void)store->remove();
    std::fprintf(stderr, "%s\n", ok ? "every outcome matched the store" : "an outcome did not match");
    folder.remove_and_exit(ok ? 0 : 1);
}

// A call that misses its deadline while its change is still on the way to the service (a slow bus): what the
// caller is told and what the store ends up holding agree.
TEST(SecretServiceStoreDeathTest, ALateChangeNeverContradictsTheReportedOutcome) {
    const char* skip = std::getenv("CALVEDO_NO_KEYRING");
    if (skip != nullptr && std::string_view(skip) == "1") GTEST_SKIP() << "CALVEDO_NO_KEYRING=1";
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
        FAIL() << "no session bus: " << testing_support::kKeyringHint;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(late_changes_match_the_reported_outcome(), ::testing::ExitedWithCode(0),
                "every outcome matched the store");
}

}  // namespace
}  // namespace calvedo

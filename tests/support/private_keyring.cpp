#include "support/private_keyring.hpp"

#include "support/harness_service.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace calvedo::testing {

PrivateKeyring::PrivateKeyring() {
    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // dbus-daemon complains that it may not raise its file limit; nothing of it matters here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The bus lives until its input closes: the keyring daemon leaves with its bus.
    const std::string script =
        "export XDG_DATA_HOME='" + data_.str() +
        "'; printf model-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null";
    std::vector<std::string> argv_text{"dbus-run-session", "--", "sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (rc != 0) throw std::runtime_error("dbus-run-session could not be started");
    pid_ = pid;
    in_ = in_pipe[1];
    std::string line;
    char c = 0;
    pollfd fd{out_pipe[0], POLLIN, 0};
    while (poll(&fd, 1, 20000) > 0 && read(out_pipe[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out_pipe[0]);
    if (line.empty()) throw std::runtime_error("no session bus came up for the keyring");
    address_ = line;
    if (auto ready = wait_for_secret_service(address_); !ready) {
        // The script sits in its final `cat` by now, so the session ends as soon as its input closes.
        end_session();
        throw std::runtime_error(ready.error());
    }
}

PrivateKeyring::~PrivateKeyring() {
    end_session();
}

void PrivateKeyring::end_session() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::expected<void, std::string> wait_for_secret_service(const std::string& bus_address,
                                                         std::chrono::milliseconds deadline) {
    constexpr const char* kName = "org.freedesktop.secrets";
    GError* error = nullptr;
    // A connection of its own, so that the process's shared session connection, which the code under test
    // uses, is neither opened early nor bound to this address.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
        std::string reason = std::string("cannot reach the bus ") + bus_address + ": " + error->message;
        g_error_free(error);
        return std::unexpected(reason);
    }
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    std::expected<void, std::string> outcome;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // Asking the bus about the name never starts the service; a call to the name itself would.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1)), nullptr, &error);
        if (reply == nullptr) {
            outcome = std::unexpected(std::string("the bus did not say whether ") + kName +
                                      " has an owner: " + error->message);
            g_error_free(error);
            break;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        if (owned) break;
        if (std::chrono::steady_clock::now() >= give_up) {
            outcome = std::unexpected(
                std::string(kName) + " got no owner on the bus within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) +
                " s: the gnome-keyring-daemon started there never took the name");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return outcome;
}

std::map<std::string, std::string> keyring_harness_environment(const std::string& home,
                                                               const PrivateKeyring& keyring) {
    return {{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"DBUS_SESSION_BUS_ADDRESS", keyring.bus_address()}};
}

std::vector<std::string> keyring_harness_options(const FakeService& fake, std::vector<std::string> extra) {
    auto out = fake_service_options(fake);
    out.insert(out.end(), {"--keystore", "system"});
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

}  // namespace calvedo::testing

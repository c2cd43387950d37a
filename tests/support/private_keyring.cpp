#include "support/private_keyring.hpp"

#include "support/harness_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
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
}

PrivateKeyring::~PrivateKeyring() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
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

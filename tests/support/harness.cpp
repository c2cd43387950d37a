#include "support/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace calvedo::testing {

Json HarnessRun::answer(const Json& id) const {
    for (const auto& line : lines)
        if (line.contains("id") && line["id"] == id && (line.contains("ok") || line.contains("err")))
            return line;
    return nullptr;
}

std::vector<Json> HarnessRun::events(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& line : lines)
        if (line.contains("event") && line["event"] == name) out.push_back(line["payload"]);
    return out;
}

std::vector<std::string> HarnessRun::opened() const {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.contains("opened")) out.push_back(line["opened"].get<std::string>());
    return out;
}

Json request(int id, const std::string& cmd, Json args) {
    Json out = Json::object();
    out["id"] = id;
    out["cmd"] = cmd;
    out["args"] = std::move(args);
    return out;
}

namespace {

// A Linux path as the Windows harness sees it under wine, whose drive Z: is the Unix root.
std::string wine_path(const std::string& path) {
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

}  // namespace

const char* windows_harness() {
    const char* exe = std::getenv("CALVEDO_WINDOWS_HARNESS");
    return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

std::string shown_home_path(const std::string& rel) {
    if (!windows_harness()) return "~/" + rel;
    std::string out = "%USERPROFILE%\\" + rel;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string logged_home_path(const std::string& rel) {
    std::string out = "~/" + rel;
    if (windows_harness()) std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string harness_path(const std::string& path) {
    return windows_harness() ? wine_path(path) : path;
}

namespace {

// The Windows harness under wine: the profile folder comes from the account, not the environment, so the
// test's home reaches the harness as --home; wine replaces the folder variables of the environment it is
// given, so the others reach it as --env options. All in their Windows form. The home's XDG-style data and
// configuration folders become the application-data folders, so files land where they do on Linux.
void add_windows_launch(const std::string& exe, const std::map<std::string, std::string>& env,
                        const std::vector<std::string>& args, std::vector<std::string>& argv_text,
                        std::map<std::string, std::string>& process_env) {
    argv_text = {"/usr/bin/wine", exe};
    auto set = [&](const std::string& name, const std::string& value) {
        argv_text.insert(argv_text.end(), {"--env", name + "=" + value});
    };
    for (const auto& [name, value] : env) {
        if (name == "HOME") {
            argv_text.insert(argv_text.end(), {"--home", wine_path(value)});
            if (!env.count("XDG_DATA_HOME")) set("LOCALAPPDATA", wine_path(value + "/.local/share"));
            if (!env.count("XDG_CONFIG_HOME")) set("APPDATA", wine_path(value + "/.config"));
        } else if (name == "PATH") {
            std::string list;
            std::size_t start = 0;
            while (start <= value.size()) {
                const auto end = std::min(value.find(':', start), value.size());
                if (!list.empty()) list += ';';
                list += wine_path(value.substr(start, end - start));
                start = end + 1;
            }
            set("PATH", list);
        } else {
            if (name == "XDG_DATA_HOME") set("LOCALAPPDATA", wine_path(value));
            if (name == "XDG_CONFIG_HOME") set("APPDATA", wine_path(value));
            set(name, !value.empty() && value[0] == '/' ? wine_path(value) : value);
        }
    }
    for (const auto& arg : args)
        argv_text.push_back(!arg.empty() && arg[0] == '/' ? wine_path(arg) : arg);
    process_env.clear();
    for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER", "PATH", "HOME"})
        if (const char* value = std::getenv(name)) process_env[name] = value;
}

// Starts build/calvedo-cmd (or the Windows harness that CALVEDO_WINDOWS_HARNESS names, under wine) with
// exactly `env` and `args`; its standard input, output and error become pipes whose other ends are
// returned.
pid_t spawn_harness(const std::map<std::string, std::string>& given_env, const std::vector<std::string>& args,
                    int& in, int& out, int& err) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // A long run can go on with a copy of the harness while the build folder is rebuilt (scripts/model-test.sh).
    const char* copy = std::getenv("CALVEDO_HARNESS");
    std::string program = copy != nullptr && *copy != '\0' ? std::string(copy)
                                                            : std::string(CALVEDO_BINARY_DIR) + "/calvedo-cmd";
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = given_env;
    if (const char* exe = windows_harness()) {
        add_windows_launch(exe, given_env, args, argv_text, env);
        program = argv_text[0];
    }
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env)
        env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) throw std::runtime_error("could not start " + program);
    in = in_pipe[1];
    out = out_pipe[0];
    err = err_pipe[0];
    return pid;
}

}  // namespace

HarnessRun run_harness(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                       const std::vector<Json>& requests) {
    std::vector<std::string> lines;
    for (const auto& r : requests)
        lines.push_back(r.dump());
    return run_harness_lines(env, args, lines);
}

HarnessRun run_harness_lines(const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args, const std::vector<std::string>& lines) {
    int in_fd = -1, out_fd = -1, err_fd = -1;
    pid_t pid = spawn_harness(env, args, in_fd, out_fd, err_fd);

    std::string input;
    for (const auto& line : lines)
        input += line + "\n";
    // Write and read together, so that a harness printing while we write cannot block us both.
    std::string out_text, err_text;
    std::size_t written = 0;
    bool in_open = true, out_open = true, err_open = true;
    if (input.empty()) {
        close(in_fd);
        in_open = false;
    }
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (in_open) fds.push_back({in_fd, POLLOUT, 0});
        if (out_open) fds.push_back({out_fd, POLLIN, 0});
        if (err_open) fds.push_back({err_fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 60000) <= 0) break;
        for (const auto& fd : fds) {
            if (fd.revents == 0) continue;
            if (fd.fd == in_fd) {
                ssize_t n = write(in_fd, input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in_fd);
                    in_open = false;
                }
                continue;
            }
            std::array<char, 8192> buffer{};
            ssize_t n = read(fd.fd, buffer.data(), buffer.size());
            if (n <= 0) {
                close(fd.fd);
                (fd.fd == out_fd ? out_open : err_open) = false;
                continue;
            }
            (fd.fd == out_fd ? out_text : err_text).append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    if (in_open) close(in_fd);
    if (out_open) close(out_fd);
    if (err_open) close(err_fd);
    int status = 0;
    waitpid(pid, &status, 0);

    HarnessRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.stderr_text = err_text;
    std::size_t start = 0;
    while (start < out_text.size()) {
        auto end = out_text.find('\n', start);
        if (end == std::string::npos) end = out_text.size();
        auto line = out_text.substr(start, end - start);
        if (!line.empty()) run.lines.push_back(Json::parse(line, nullptr, false));
        start = end + 1;
    }
    return run;
}

HarnessSession::HarnessSession(const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& args) {
    pid_ = spawn_harness(env, args, in_, out_, err_);
}

HarnessSession::~HarnessSession() {
    if (pid_ > 0) finish();
}

bool HarnessSession::read_more(int timeout_ms) {
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return false;
    std::array<char, 8192> buffer{};
    ssize_t n = read(out_, buffer.data(), buffer.size());
    if (n <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty()) run_.lines.push_back(Json::parse(line, nullptr, false));
    }
    return true;
}

int HarnessSession::send(const std::string& cmd, Json args) {
    int id = next_id_++;
    std::string line = request(id, cmd, std::move(args)).dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(in_, line.data() + done, line.size() - done);
        if (n <= 0) throw std::runtime_error("harness input closed");
        done += static_cast<std::size_t>(n);
    }
    return id;
}

Json HarnessSession::wait_for(int id) {
    for (;;) {
        Json found = run_.answer(id);
        if (!found.is_null()) return found;
        if (!read_more(60000)) return nullptr;
    }
}

Json HarnessSession::call(const std::string& cmd, Json args) {
    return wait_for(send(cmd, std::move(args)));
}

HarnessRun HarnessSession::finish() {
    if (pid_ <= 0) return run_;
    close(in_);
    while (read_more(60000)) {
    }
    close(out_);
    close(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    run_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run_;
}

}  // namespace calvedo::testing

// The command harness: the program without its window. It starts exactly as the program does, then reads one
// JSON request per line on standard input, hands each to the real dispatcher (so requests run concurrently,
// as they do from the page) and prints one JSON line per settled request, event and opened link.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "app/setup_app.hpp"
#include "core/brand.hpp"
#include "core/json_reader.hpp"
#include "harness/crash_file_ops.hpp"
#include "platform/standard_streams.hpp"
#include "platform/url_opener.hpp"
#include "platform/utf8_path.hpp"

namespace calvedo {
namespace {

// What the harness does with a link the program opens: print it (tests read it), hand it to the desktop's
// real handler, or refuse it as a desktop without a handler would.
enum class OpenerMode { print, system, fail };

class HarnessShell : public ShellBridge {
  public:
    explicit HarnessShell(OpenerMode opener) : opener_(opener) {}
    void print(const Json& line) {
        std::lock_guard guard(lock_);
        std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void emit_event(std::string_view name, const Json& payload) override {
        Json line = Json::object();
        line["event"] = name;
        line["payload"] = payload;
        print(line);
    }
    bool open_url(const std::string& url) override {
        switch (opener_) {
            case OpenerMode::print:
                print(Json::object({{"opened", url}}));
                return true;
            case OpenerMode::system:
                return open_with_default_handler(url);
            case OpenerMode::fail:
                break;
        }
        return false;
    }
    void restart() override { print(Json::object({{"restart", true}})); }
    void exit_process(int code) override {
        print(Json::object({{"exit", code}}));
        std::fflush(stdout);
        std::_Exit(code);
    }

  private:
    OpenerMode opener_;
    std::mutex lock_;
};

// The whole file without the white space around it: a setting's value as a text editor would save it.
std::optional<std::string> read_setting_file(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int usage() {
    std::cerr << "usage: calvedo-cmd [--connect-to HOST:PORT:ADDR:PORT]... [--cacert FILE] "
                 "[--keystore memory|system] [--opener print|system|fail] [--updater-pubkey FILE]\n"
                 "       [--home FOLDER] [--env NAME=VALUE]... [--crash-at-file-change N]\n";
    return 2;
}

int run(const std::vector<std::string>& argv) {
    const auto argc = static_cast<int>(argv.size());
    SetupOptions options;
    OpenerMode opener = OpenerMode::print;
    EnvMap env = read_process_environment();
    std::optional<CrashFileOps> crash_ops;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--connect-to" && i + 1 < argc)
            options.connect_to.push_back(argv[++i]);
        else if (arg == "--cacert" && i + 1 < argc)
            options.ca_file = argv[++i];
        else if (arg == "--home" && i + 1 < argc)
            options.home = argv[++i];
        else if (arg == "--updater-pubkey" && i + 1 < argc) {
            auto key = read_setting_file(argv[++i]);
            if (!key) {
                std::cerr << "calvedo-cmd: cannot read " << argv[i] << "\n";
                return 2;
            }
            options.updater_pubkey = std::move(*key);
        } else if (arg == "--keystore" && i + 1 < argc) {
            std::string kind = argv[++i];
            if (kind == "memory")
                options.memory_key_store = true;
            else if (kind != "system" && kind != "secret-service")
                return usage();
        } else if (arg == "--opener" && i + 1 < argc) {
            std::string mode = argv[++i];
            if (mode == "print")
                opener = OpenerMode::print;
            else if (mode == "system")
                opener = OpenerMode::system;
            else if (mode == "fail")
                opener = OpenerMode::fail;
            else
                return usage();
        } else if (arg == "--env" && i + 1 < argc) {
            // Wine sets the profile folders of a Windows process itself, whatever environment it is given.
            const std::string assignment = argv[++i];
            const auto eq = assignment.find('=');
            if (eq == std::string::npos || eq == 0) return usage();
            env[assignment.substr(0, eq)] = assignment.substr(eq + 1);
        } else if (arg == "--crash-at-file-change" && i + 1 < argc) {
            const std::string& text = argv[++i];
            std::uint64_t count = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
            if (error != std::errc() || end != text.data() + text.size() || count == 0) return usage();
            crash_ops.emplace(count);
            options.file_ops = &*crash_ops;
        } else
            return usage();
    }

    HarnessShell shell(opener);
    auto app = setup_app(env, shell, options);
    if (!app) {
        std::cerr << compiled_brand().name << " failed to start: " << app.error() << "\n";
        return 1;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json request = read_json(line).value_or(Json());
        Json id = request.is_object() ? request.value("id", Json(nullptr)) : Json(nullptr);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            shell.print(Json::object(
                {{"id", id},
                 {"err", "the harness expects {\"id\":…,\"cmd\":…,\"args\":{…}}, nested at most " +
                             std::to_string(kJsonNestingLimit) + " levels deep"}}));
            continue;
        }
        Invocation invocation;
        invocation.command = request["cmd"].get<std::string>();
        if (request.contains("bytes"))
            invocation.args.bytes_payload = true;
        else if (request.contains("args"))
            invocation.args.object = request["args"];
        invocation.respond = [&shell, id](bool ok, Json value) {
            Json out = Json::object();
            out["id"] = id;
            out[ok ? "ok" : "err"] = std::move(value);
            shell.print(out);
        };
        std::string name = invocation.command;
        if (!dispatch_command(**app, std::move(invocation))) {
            shell.print(Json::object({{"id", id}, {"err", unknown_command_text(name)}}));
        }
    }
    (*app)->runtime->wait_idle();
    // Every request has been answered and every task has ended: what is left is tearing down the pool's idle
    // threads, which under wine ended the process with a fault now and then (about 1 run in 50, measured)
    // after all its work was done. The system takes the threads, files and locks back itself.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace
}  // namespace calvedo

int main(int argc, char** argv) {
    calvedo::use_binary_standard_streams();
    return calvedo::run(calvedo::utf8_arguments(argc, argv));
}

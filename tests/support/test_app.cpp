#include "support/test_app.hpp"

#include <sstream>
#include <stdexcept>

#include "app/dispatch.hpp"

namespace calvedo::testing {

EnvMap home_environment(const std::string& home) {
    EnvMap env{{"HOME", home}};
#ifdef _WIN32
    // The application-data folders where the Linux build has its XDG folders, so the tests' files lie at the
    // same places under the home on both systems.
    env["LOCALAPPDATA"] = home + "\\.local\\share";
    env["APPDATA"] = home + "\\.config";
#endif
    return env;
}

TestApp::TestApp(FakeService& fake, EnvMap extra_env) {
    EnvMap env = std::move(extra_env);
    for (auto& [name, value] : home_environment(home.str()))
        env.try_emplace(name, value);
    env["HOME"] = home.str();
    SetupOptions options;
    options.home = home.str();  // Windows asks the account, not the environment
    options.connect_to = fake.connect_to();
    options.ca_file = fake.ca_file();
    options.memory_key_store = true;
    auto built = setup_app(env, shell, options);
    if (!built) throw std::runtime_error("setup_app failed: " + built.error());
    app = std::move(*built);
}

TestApp::~TestApp() {
    if (app) app->runtime->wait_idle();
}

std::string TestApp::log_text() const {
    return read_text(std::filesystem::path(app->data_dir) / "logs" / "desktop.log");
}

std::vector<std::string> TestApp::log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(log_text());
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> TestApp::events() const {
    std::vector<std::string> out;
    bool after_startup = false;
    for (const auto& line : log_lines()) {
        auto cut = line.find(' ');
        std::string rest = cut == std::string::npos ? line : line.substr(cut + 1);
        if (after_startup) out.push_back(rest);
        if (rest.starts_with("INFO startup ")) after_startup = true;
    }
    return out;
}

std::vector<std::string> TestApp::operation_events() const {
    app->runtime->wait_idle();
    std::vector<std::string> out;
    for (auto& line : events())
        if (!line.starts_with("INFO report ")) out.push_back(line);
    return out;
}

std::string answer_text(const Answer& answer) {
    if (!answer.answered) return "no answer";
    return (answer.ok ? "ok " : "err ") + answer.value.dump();
}

std::future<Answer> TestApp::send(const std::string& command, Json args, bool bytes) {
    auto settled = std::make_shared<std::promise<Answer>>();
    auto future = settled->get_future();
    Invocation invocation;
    invocation.command = command;
    invocation.args.object = std::move(args);
    invocation.args.bytes_payload = bytes;
    invocation.respond = [settled](bool ok, Json value) { settled->set_value(Answer{ok, std::move(value)}); };
    if (!dispatch_command(*app, std::move(invocation)))
        settled->set_value(Answer{false, Json(unknown_command_text(command))});
    return future;
}

Answer TestApp::call(const std::string& command, Json args, std::chrono::milliseconds wait) {
    auto future = send(command, std::move(args));
    if (future.wait_for(wait) != std::future_status::ready) return Answer{false, nullptr, false};
    return future.get();
}

FaultyCredentialStore& TestApp::use_faulty_store(std::optional<std::string> secret) {
    auto store = std::make_unique<FaultyCredentialStore>(std::move(secret));
    auto& ref = *store;
    app->credentials = std::move(store);
    return ref;
}

std::vector<SentReport> TestApp::reports(FakeService& fake) const {
    app->runtime->wait_idle();
    std::vector<SentReport> out;
    for (const auto& request : fake.requests_to("/api/desktop/report")) {
        Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object()) continue;
        out.push_back({body.value("event", ""), body.value("kind", ""), body.value("code", ""),
                       request.header("authorization")});
    }
    return out;
}

}  // namespace calvedo::testing

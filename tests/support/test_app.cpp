#include "support/test_app.hpp"

#include <sstream>
#include <stdexcept>

namespace calvedo::testing {

TestApp::TestApp(FakeService& fake, EnvMap extra_env) {
    EnvMap env = std::move(extra_env);
    env["HOME"] = home.str();
    SetupOptions options;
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

}  // namespace calvedo::testing

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/environment.hpp"

extern char** environ;

namespace calvedo {

EnvMap read_process_environment() {
    EnvMap env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

namespace {

// "/home/u/" names the same folder as "/home/u", but only the second form lets the log's home pattern see
// where the folder ends, so a home written with a final slash would leak into the log.
std::string without_final_slashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

std::optional<std::string> profile_folder(const EnvMap& env) {
    if (auto home = env_value(env, "HOME"); home && !home->empty() && home->front() == '/')
        return without_final_slashes(*home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return without_final_slashes(found->pw_dir);
}

}  // namespace calvedo

#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/fake_service.hpp"
#include "support/harness.hpp"
#include "support/private_keyring.hpp"
#include "support/temp_dir.hpp"

namespace calvedo::testing {

// A fresh home for command harnesses that keep their key in `keyring` and talk to `fake`.
struct HarnessHome {
    const PrivateKeyring& keyring;
    const FakeService& fake;
    TempDir home;

    HarnessHome(const PrivateKeyring& k, const FakeService& f) : keyring(k), fake(f) {
        std::filesystem::create_directories(data());
        // Written beforehand, so that the start-up's own changes of the disk are the same at every launch.
        write_text(data() / "install-id", "6f1c2a54-0d3e-4b7a-9c1e-2f4d5a6b7c8d\n");
    }

    std::map<std::string, std::string> env() const {
        return keyring_harness_environment(home.str(), keyring);
    }
    std::vector<std::string> args(std::vector<std::string> extra = {}) const {
        return keyring_harness_options(fake, std::move(extra));
    }
    std::vector<std::string> crashing_at(int change) const {
        return args({"--crash-at-file-change", std::to_string(change)});
    }
    std::filesystem::path operator/(const std::string& rel) const { return home.path() / rel; }
    std::filesystem::path data() const { return home.path() / ".local/share/Calvedo Desktop"; }
    std::filesystem::path record(const std::string& tool) const {
        return data() / "records" / (tool + ".json");
    }

    // A realistic file of tests/fixtures/tools at `rel` below the home.
    void install(const std::string& rel, const std::string& fixture) const {
        write_text(home.path() / rel,
                   read_text(std::filesystem::path(CALVEDO_TEST_DIR) / "fixtures/tools" / fixture));
    }
    std::optional<std::string> bytes(const std::string& rel) const {
        const auto path = home.path() / rel;
        return std::filesystem::exists(path) ? std::optional(read_text(path)) : std::nullopt;
    }
    std::optional<std::string> record_text(const std::string& tool) const {
        return std::filesystem::exists(record(tool)) ? std::optional(read_text(record(tool))) : std::nullopt;
    }
};

// The models the fake service lists, and an answer to the error report a failed operation sends.
inline void serve_models(FakeService& fake, const std::vector<std::string>& ids) {
    Json data = Json::array();
    for (const auto& id : ids)
        data.push_back({{"id", id}, {"object", "model"}});
    fake.on("GET", "/v1/models", ScriptedResponse{200, Json{{"object", "list"}, {"data", data}}.dump()});
    fake.on("POST", "/api/desktop/report", ScriptedResponse{200, "{}"});
}

// A session with `key` saved and the service's models read.
inline void save_key_and_read_models(HarnessSession& session, const std::string& key) {
    const Json saved = session.call("save_key", {{"input", key}});
    EXPECT_TRUE(saved.contains("ok")) << saved.dump();
    session.call("models");
}

// The answer of a request to a harness that may end itself on the way (--crash-at-file-change): null when
// it died first.
inline Json call_or_die(HarnessSession& session, const std::string& cmd, Json args = Json::object()) {
    try {
        return session.call(cmd, std::move(args));
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

// One tool's entry of the tool list.
inline Json tool_status(HarnessSession& session, const std::string& tool) {
    const Json tools = session.call("tools");
    for (const auto& status : tools.value("ok", Json::array()))
        if (status["id"] == tool) return status;
    return nullptr;
}

// Everything below `root` but the `skip` folder: each file with its bytes, each folder, each link with where
// it points.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root,
                                                  const std::filesystem::path& skip) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string rel = fs::relative(path, root).generic_string();
        if (path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            out[rel] = "link to " + fs::read_symlink(path).string();
        else if (it->is_directory())
            out[rel] = "folder";
        else
            out[rel] = "file: " + read_text(path);
    }
    return out;
}

inline std::string tree_difference(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [rel, what] : before) {
        auto now = after.find(rel);
        if (now == after.end())
            out += "gone: " + rel + "\n";
        else if (now->second != what)
            out += "changed: " + rel + " (now " + now->second.substr(0, 200) + ")\n";
    }
    for (const auto& [rel, what] : after)
        if (!before.count(rel)) out += "new: " + rel + " (" + what.substr(0, 200) + ")\n";
    return out;
}

// The files of backups/ that no record names, neither as a file's backup nor as the source of a pending
// change.
inline std::vector<std::string> unnamed_backups(const std::filesystem::path& data) {
    namespace fs = std::filesystem;
    std::vector<std::string> named;
    if (fs::is_directory(data / "records"))
        for (const auto& entry : fs::directory_iterator(data / "records")) {
            const Json record = Json::parse(read_text(entry.path()), nullptr, false);
            if (!record.is_object()) continue;
            for (const auto& file : record.value("files", Json::array()))
                if (file.value("backup", Json()).is_string()) named.push_back(file["backup"]);
            if (record.contains("pending") && record["pending"].is_object())
                for (const auto& change : record["pending"].value("changes", Json::array()))
                    if (change.value("from_backup", Json()).is_string())
                        named.push_back(change["from_backup"]);
        }
    std::vector<std::string> unnamed;
    if (fs::is_directory(data / "backups"))
        for (const auto& entry : fs::directory_iterator(data / "backups"))
            if (std::find(named.begin(), named.end(), entry.path().string()) == named.end())
                unnamed.push_back(entry.path().filename().string());
    return unnamed;
}

}  // namespace calvedo::testing

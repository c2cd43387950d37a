#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace calvedo::testing {

// Where the service publishes the update manifest.
inline const std::string kManifest = "/desktop/download/latest.json";

// The conformance suite's minisign keys and vectors (made with Debian's minisign).
std::filesystem::path minisign_vectors();
std::filesystem::path key_a_secret();        // signs the published installers in these tests
std::filesystem::path key_b_secret();        // another maker's key
std::filesystem::path key_a_setting_file();  // the updater setting for key A: Base64 of keyA.pub
std::string key_a_setting();                 // that setting's text, without its line break

// Signs `file` with Debian's minisign and the secret key `key`, with `trusted_comment`; the signature
// file's text.
std::string minisign_sign(const std::filesystem::path& file, const std::filesystem::path& key,
                          const std::string& trusted_comment);

std::string base64(const std::string& bytes);

// A stand-in for the Windows installer that writes the arguments it was started with, one a line, to `record`
// (complete once the file exists): a shell script on Linux, the test build's recording program on Windows.
std::string fake_installer_script(const std::filesystem::path& record);

// Waits until `record` exists and gives its lines; empty after `wait`.
std::vector<std::string> wait_for_record(const std::filesystem::path& record,
                                         std::chrono::milliseconds wait = std::chrono::seconds(10));

// A zip archive of the given entries (name, content); `link` entries are stored as Unix symbolic links. An
// entry with a `claimed_size` states that unpacked size in its headers instead of the true one.
struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
    bool encrypted = false;
    std::optional<std::uint32_t> claimed_size = std::nullopt;
};
std::string zip_archive(const std::vector<ZipEntry>& entries);

// An update manifest with one entry for the running target.
Json update_manifest(const std::string& version, const std::string& url, const std::string& signature_text);

}  // namespace calvedo::testing

#include "support/update_fixture.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace calvedo::testing {

namespace {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

std::filesystem::path minisign_vectors() {
    return std::filesystem::path(CALVEDO_TEST_DIR) / "conformance" / "minisign-vectors";
}
std::filesystem::path key_a_secret() {
    return minisign_vectors() / "keyA.key";
}
std::filesystem::path key_b_secret() {
    return minisign_vectors() / "keyB.key";
}
std::filesystem::path key_a_setting_file() {
    return minisign_vectors() / "keyA.pub.base64.txt";
}

std::string minisign_sign(const std::filesystem::path& file, const std::filesystem::path& key,
                          const std::string& trusted_comment) {
    TempDir dir;
    const auto signature = dir / "signature.minisig";
    const std::string command = "minisign -S -s " + shell_quoted(key.string()) + " -m " +
                                shell_quoted(file.string()) + " -x " + shell_quoted(signature.string()) +
                                " -t " + shell_quoted(trusted_comment) + " </dev/null >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("minisign could not sign " + file.string());
    return read_text(signature);
}

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string fake_installer_script(const std::filesystem::path& record) {
    const std::string target = shell_quoted(record.string());
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > " +
           target + ".part && mv " + target + ".part " + target + "\n";
}

std::vector<std::string> wait_for_record(const std::filesystem::path& record,
                                         std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    if (!std::filesystem::exists(record)) return lines;
    std::istringstream in(read_text(record));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string zip_archive(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const std::string path = (dir / "package.zip").string();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed for " + entry.name);
        if (entry.link)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        if (entry.encrypted &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("this libzip cannot encrypt");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    return read_text(path);
}

Json update_manifest(const std::string& version, const std::string& url, const std::string& signature_text) {
    Json manifest = Json::object();
    manifest["version"] = version;
    manifest["notes"] = "Fixes";
    manifest["pub_date"] = "2026-12-01T10:00:00Z";
    manifest["platforms"] = Json::object(
        {{"windows-x86_64", Json::object({{"signature", base64(signature_text)}, {"url", url}})}});
    return manifest;
}

}  // namespace calvedo::testing

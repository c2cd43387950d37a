#include "support/update_fixture.hpp"

#include <sodium.h>
#include <zip.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace calvedo::testing {

namespace {

// A Unix symbolic link's mode as a zip archive records it; the same bits whichever system makes the archive.
constexpr zip_uint32_t kUnixSymbolicLinkMode = 0120777;

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Writes `claimed` as the unpacked size of entry `index` into both headers that state it, the central
// directory's and the entry's own, so that the two agree and only the data itself tells the truth.
void claim_unpacked_size(std::string& archive, std::size_t index, std::uint32_t claimed) {
    const std::size_t end = archive.rfind("PK\x05\x06");
    if (end == std::string::npos) throw std::runtime_error("no end of central directory");
    std::size_t central = little_endian(archive, end + 16, 4);
    for (std::size_t i = 0; i < index; ++i)
        central += 46 + little_endian(archive, central + 28, 2) + little_endian(archive, central + 30, 2) +
                   little_endian(archive, central + 32, 2);
    if (archive.compare(central, 4, "PK\x01\x02") != 0) throw std::runtime_error("no central entry");
    const std::size_t local = little_endian(archive, central + 42, 4);
    if (archive.compare(local, 4, "PK\x03\x04") != 0) throw std::runtime_error("no local entry");
    put_little_endian(archive, central + 24, claimed);
    put_little_endian(archive, local + 22, claimed);
}

#ifndef _WIN32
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
#endif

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
std::string key_a_setting() {
    std::string text = read_text(key_a_setting_file());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

#ifdef _WIN32
// No minisign program here: the same signature made with libsodium from the unencrypted secret-key file
// (prehashed: Ed25519 over BLAKE2b-512 of the file, then over that signature and the trusted comment).
std::string minisign_sign(const std::filesystem::path& file, const std::filesystem::path& key,
                          const std::string& trusted_comment) {
    std::istringstream key_lines(read_text(key));
    std::string line;
    std::getline(key_lines, line);  // untrusted comment
    std::getline(key_lines, line);
    std::string decoded(line.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), line.data(),
                          line.size(), " \r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != 158 || decoded.compare(0, 2, "Ed") != 0 || decoded[2] != '\0' || decoded[3] != '\0')
        throw std::runtime_error("not an unencrypted minisign secret key: " + key.string());
    const std::string key_id = decoded.substr(54, 8);
    const auto* secret = reinterpret_cast<const unsigned char*>(decoded.data() + 62);

    const std::string content = read_text(file);
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret);
    std::string global_input(reinterpret_cast<const char*>(signature), sizeof signature);
    global_input += trusted_comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret);
    return "untrusted comment: signature from minisign secret key\n" +
           base64("ED" + key_id + std::string(reinterpret_cast<const char*>(signature), sizeof signature)) +
           "\ntrusted comment: " + trusted_comment + "\n" +
           base64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}
#else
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
#endif

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

#ifdef _WIN32
std::string fake_installer_script(const std::filesystem::path& record) {
    // Windows starts only executables: the test build's own recording program, told through the environment
    // (which the started installer inherits) where to write.
    _wputenv_s(L"CALVEDO_FAKE_INSTALLER_RECORD", record.c_str());
    return read_text(std::filesystem::path(CALVEDO_BINARY_DIR) / "calvedo_fake_installer.exe");
}
#else
std::string fake_installer_script(const std::filesystem::path& record) {
    const std::string target = shell_quoted(record.string());
    return "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" > " +
           target + ".part && mv " + target + ".part " + target + "\n";
}
#endif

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
                                             kUnixSymbolicLinkMode << 16);
        if (entry.encrypted &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0)
            throw std::runtime_error("this libzip cannot encrypt");
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    std::string bytes = read_text(path);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].claimed_size) claim_unpacked_size(bytes, i, *entries[i].claimed_size);
    return bytes;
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

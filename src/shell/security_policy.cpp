#include "shell/security_policy.hpp"

#include <sodium.h>

#include <array>

namespace calvedo {

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

}  // namespace

std::string complete_security_policy(std::string_view policy, std::string_view nonce,
                                     std::string_view script_digest) {
    std::string out(policy);
    out += "; script-src 'self' 'nonce-";
    out += nonce;
    out += "' 'sha256-";
    out += script_digest;
    out += "'";
    return out;
}

std::string fresh_nonce() {
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return base64(bytes.data(), bytes.size());
}

std::string script_digest(std::string_view script) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
    return base64(digest.data(), digest.size());
}

}  // namespace calvedo

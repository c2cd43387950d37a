/*
 * Appends the script sources to a policy text and makes the two Base64 values that go into them.
 */
#include "shell/security_policy.hpp"

#include <sodium.h>

#include <array>

#include "base/text/base64.hpp"

namespace calvedo {

std::string complete_security_policy(std::string_view policy, std::string_view nonce,
                                     std::string_view script_digest) {
    std::string out(policy);
    // The leading "; " ends the policy's last directive. The policy must not bring a script-src of
    // its own: browsers heed only the first directive of a name.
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
    // Raw bytes may contain zeros, so the length is passed explicitly.
    return encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string script_digest(std::string_view script) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(script.data()), script.size());
    return encode_base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace calvedo

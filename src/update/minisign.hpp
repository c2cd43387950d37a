#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/base64.hpp"

namespace calvedo {

// An Ed25519 public key as minisign writes it: "Ed", an 8-byte key id and the 32-byte key.
struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// A minisign signature file: the signature line (algorithm, key id, the file signature) and the trusted
// comment with the global signature over the file signature and that comment.
struct MinisignSignature {
    std::array<unsigned char, 2> algorithm{};
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

enum class SignatureFailure {
    malformed,          // the signature text is not a minisign signature file
    legacy,             // a legacy signature over the whole file instead of its BLAKE2b-512 hash
    other_key,          // made with another key than the trusted one
    file_signature,     // the file is not the one that was signed
    comment_signature,  // the trusted comment was changed after signing
};

// The text of a minisign public-key file ("untrusted comment: …" and the key line).
std::optional<MinisignPublicKey> read_public_key_file(std::string_view text);

// The text of a minisign signature file.
std::optional<MinisignSignature> read_signature_file(std::string_view text);

// Checks `file` against `signature` in full: the key id, the file signature (prehashed only) and the global
// signature over the file signature and the trusted comment.
std::expected<void, SignatureFailure> verify_minisign(std::string_view file,
                                                      const MinisignSignature& signature,
                                                      const MinisignPublicKey& key);

// The version the trusted comment names: the value of its "version:" field among the tab-separated fields
// that minisign's -t writes. None when no field names one, or two fields name different versions.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace calvedo

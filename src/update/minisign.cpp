/*
 * Reads minisign key and signature files and checks a file against them with libsodium. The two
 * readers check only layout and decoded lengths, and copy the bytes into fixed-size arrays; the
 * algorithm of a signature is judged later, in verify_minisign. That function checks two
 * signatures in turn, one over the file's digest and one that ties the trusted comment to the
 * first. The version in a trusted comment can therefore be relied on only after verify_minisign
 * has succeeded for that signature.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace calvedo {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init gives 0 on the first call, 1 when the library was already set up and -1 on
    // failure. The static keeps the outcome, so a failure is not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a minisign file, each without its line break ("\n" or "\r\n"); the final line break is
// optional.
std::vector<std::string_view> file_lines(std::string_view text) {
    // The lines are views into the text and must not outlive it.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes without looking at the length of the source, so callers check the decoded
// size first.
template <std::size_t N>
void copy_bytes(std::string_view from, std::array<unsigned char, N>& to) {
    std::copy_n(reinterpret_cast<const unsigned char*>(from.data()), N, to.begin());
}

}  // namespace

std::optional<MinisignPublicKey> read_public_key_file(std::string_view text) {
    const auto lines = file_lines(text);
    // The count is exact: one final line break adds no line, but a blank line after it does and
    // the file is refused.
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
    const auto decoded = decode_base64(lines[1]);
    // 42 bytes are the 2-byte algorithm, the 8-byte key id and the 32-byte key. The key is marked
    // "Ed" even when its signatures are of the prehashed form.
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Ed")) return std::nullopt;
    MinisignPublicKey key;
    copy_bytes(std::string_view(*decoded).substr(2, 8), key.key_id);
    copy_bytes(std::string_view(*decoded).substr(10, 32), key.key);
    return key;
}

std::optional<MinisignSignature> read_signature_file(std::string_view text) {
    const auto lines = file_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::nullopt;
    const auto signature_line = decode_base64(lines[1]);
    const auto global_line = decode_base64(lines[3]);
    // The first line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all; the
    // second holds a bare 64-byte signature.
    if (!signature_line || signature_line->size() != 74 || !global_line || global_line->size() != 64)
        return std::nullopt;
    MinisignSignature signature;
    const std::string_view line(*signature_line);
    copy_bytes(line.substr(0, 2), signature.algorithm);
    copy_bytes(line.substr(2, 8), signature.key_id);
    copy_bytes(line.substr(10, 64), signature.signature);
    // Kept without its prefix, because the global signature does not cover the prefix.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    copy_bytes(std::string_view(*global_line), signature.global_signature);
    return signature;
}

std::expected<void, SignatureFailure> verify_minisign(std::string_view file,
                                                      const MinisignSignature& signature,
                                                      const MinisignPublicKey& key) {
    if (!sodium_ready()) return std::unexpected(SignatureFailure::malformed);
    // Only the prehashed form ("ED") is taken: every installer is signed by current minisign, whose default
    // it is, so the legacy form ("Ed") would only be a second way in.
    if (signature.algorithm[0] == 'E' && signature.algorithm[1] == 'd')
        return std::unexpected(SignatureFailure::legacy);
    if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
        return std::unexpected(SignatureFailure::malformed);
    // The id only tells a wrong key from a damaged file; the proof is the signature check below.
    if (signature.key_id != key.key_id) return std::unexpected(SignatureFailure::other_key);

    // The prehashed form signs the 64-byte BLAKE2b digest of the file, so the digest must have the
    // full length.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()),
                       file.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                    key.key.data()) != 0)
        return std::unexpected(SignatureFailure::file_signature);

    // The global signature covers the 64 raw signature bytes followed by the comment, so a comment
    // taken from another signature does not verify.
    std::string signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return std::unexpected(SignatureFailure::comment_signature);
    return {};
}

// Goes through the tab-separated fields: "timestamp:5\tversion:1.2.0" gives "1.2.0". A repeated
// equal version is accepted, two different ones give none, and so does a comment without the
// field.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::optional<std::string> version;
    for (;;) {
        const auto tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(kField)) {
            std::string value(field.substr(kField.size()));
            if (version && *version != value) return std::nullopt;
            version = std::move(value);
        }
        if (tab == std::string_view::npos) return version;
        trusted_comment.remove_prefix(tab + 1);
    }
}

}  // namespace calvedo

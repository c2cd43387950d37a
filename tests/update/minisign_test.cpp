// The minisign check against the conformance vectors that Debian's minisign made: every way a signature can
// be wrong must fail, and only the prehashed form is taken.

#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace calvedo {
namespace {

using testing::minisign_vectors;
using testing::read_text;

std::string vector_file(const std::string& name) {
    return read_text(minisign_vectors() / name);
}

MinisignPublicKey key_a() {
    auto key = read_public_key_file(vector_file("keyA.pub"));
    EXPECT_TRUE(key.has_value());
    return key.value_or(MinisignPublicKey{});
}

TEST(Minisign, VerifiesTheConformanceVectors) {
    struct Case {
        const char* payload;
        const char* signature;
        std::optional<SignatureFailure> failure;
    };
    const Case cases[] = {
        {"payload.bin", "payload.bin.minisig", std::nullopt},
        {"payload-tampered.bin", "payload.bin.minisig", SignatureFailure::file_signature},
        {"payload.bin", "payload.bin.keyB.minisig", SignatureFailure::other_key},
        {"payload.bin", "payload.bin.badcomment.minisig", SignatureFailure::comment_signature},
        // Accepted by minisign's defaults, refused here: installers are signed prehashed.
        {"payload.bin", "payload.bin.legacy.minisig", SignatureFailure::legacy},
    };
    const auto key = key_a();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.payload) + " + " + c.signature);
        auto signature = read_signature_file(vector_file(c.signature));
        ASSERT_TRUE(signature.has_value());
        auto verified = verify_minisign(vector_file(c.payload), *signature, key);
        if (c.failure) {
            ASSERT_FALSE(verified.has_value());
            EXPECT_EQ(verified.error(), *c.failure);
        } else {
            EXPECT_TRUE(verified.has_value());
        }
    }
}

TEST(Minisign, TheUpdaterSettingIsBase64OfTheKeyFile) {
    auto file = decode_base64(vector_file("keyA.pub.base64.txt"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, vector_file("keyA.pub"));
    auto from_setting = read_public_key_file(*file);
    ASSERT_TRUE(from_setting.has_value());
    EXPECT_EQ(from_setting->key, key_a().key);
    // minisign prints the id little-endian: 4AF25C1A625D3D82.
    const std::array<unsigned char, 8> id{0x82, 0x3D, 0x5D, 0x62, 0x1A, 0x5C, 0xF2, 0x4A};
    EXPECT_EQ(from_setting->key_id, id);
}

TEST(Minisign, MalformedTextsAreRefused) {
    const std::string good = vector_file("payload.bin.minisig");
    const auto lines_of = [&](std::size_t keep) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t i = 0; i < keep; ++i) {
            auto end = good.find('\n', at);
            out += good.substr(at, end - at + 1);
            at = end + 1;
        }
        return out;
    };
    std::string bad_base64 = good;
    bad_base64[good.find('\n') + 5] = '*';
    std::string bad_prefix = good;
    bad_prefix.replace(good.find("\ntrusted comment: ") + 1, 7, "TRUSTED");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"three lines", lines_of(3)},
        {"a fifth line", good + "extra\n"},
        {"signature line not Base64", bad_base64},
        {"no trusted comment prefix", bad_prefix},
        {"a public key file", vector_file("keyA.pub")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_signature_file(text).has_value());
    }
    EXPECT_TRUE(read_signature_file(lines_of(4)).has_value());
    // The same file with Windows line breaks is the same signature.
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(read_signature_file(crlf).has_value());

    for (const char* key : {"", "untrusted comment: x\n", "untrusted comment: x\nRWQ=\n"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(read_public_key_file(key).has_value());
    }
    EXPECT_FALSE(decode_base64("cGF5bG9hZA").has_value());  // padding missing
    EXPECT_FALSE(decode_base64("cGF5 bG9hZA==").has_value());
    EXPECT_EQ(decode_base64("cGF5bG9hZA=="), "payload");
}

TEST(Minisign, SignedVersionIsTheVersionFieldOfTheTrustedComment) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"version:1.2.0", "1.2.0"},
        {"timestamp:1700000000\tfile:setup.exe\tversion:1.2.0", "1.2.0"},
        {"version:1.2.0\tversion:1.2.0", "1.2.0"},
        {"version:1.2.0\tversion:1.3.0", std::nullopt},
        {"timestamp:1700000000\tfile:payload.bin\thashed", std::nullopt},
        {"file:version:1.2.0", std::nullopt},
        {"version:", ""},
        {"", std::nullopt},
    };
    for (const auto& [comment, version] : cases) {
        SCOPED_TRACE(comment);
        EXPECT_EQ(signed_version(comment), version);
    }
}

}  // namespace
}  // namespace calvedo

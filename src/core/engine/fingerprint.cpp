#include "core/engine/fingerprint.hpp"

#include <sodium.h>

#include <array>

namespace calvedo {
namespace {

// The library's unordered object keeps its members in a std::map keyed by std::string, whose comparison is
// that of unsigned bytes: exactly the canonical member order, a name that is a prefix of another first.
nlohmann::json canonical_copy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [name, member] : value.items())
                object[name] = canonical_copy(member);
            return object;
        }
        case Json::value_t::array: {
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : value)
                array.push_back(canonical_copy(element));
            return array;
        }
        case Json::value_t::string:
            return value.get_ref<const std::string&>();
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_float:
            return value.get<double>();
        default:
            return nullptr;
    }
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

std::string fingerprint_text(const Json& value) {
    // Values come from documents that passed UTF-8 validation; replacing keeps this total for any other.
    return canonical_copy(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string value_fingerprint(const Json& value) {
    return sha256_hex(fingerprint_text(value));
}

}  // namespace calvedo

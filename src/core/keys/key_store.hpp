#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace calvedo {

// The in-memory cache in front of the credential store. It holds a key only after a successful read or
// write of the store, so it never claims a key that is not stored.
struct KeyCache {
    std::mutex lock;
    std::optional<std::string> key;
};

// The credential's target name: "api-key", a full stop, and the application identifier.
std::string key_target_name(std::string_view app_identifier);

// A key, none when no key is stored, or a store failure.
using KeyRead = std::expected<std::optional<std::string>, KeyStoreFailure>;

KeyRead read_api_key(KeyCache& cache, CredentialStore& store);
std::expected<void, KeyStoreFailure> store_key(KeyCache& cache, CredentialStore& store, std::string_view key);
// Deletes the credential, then empties the cache; a failed deletion leaves both as they were.
std::expected<void, KeyStoreFailure> remove_stored_key(KeyCache& cache, CredentialStore& store);

}  // namespace calvedo

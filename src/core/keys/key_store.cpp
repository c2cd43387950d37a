#include "core/keys/key_store.hpp"

namespace calvedo {

std::string key_target_name(std::string_view app_identifier) {
    std::string target = "api-key.";
    target.append(app_identifier);
    return target;
}

KeyRead read_api_key(KeyCache& cache, CredentialStore& store) {
    // Held across the store read, so that concurrent first reads ask the store once, not once each.
    std::lock_guard guard(cache.lock);
    if (cache.key) return cache.key;
    auto stored = store.read();
    if (stored && *stored) cache.key = **stored;
    return stored;
}

std::expected<void, KeyStoreFailure> store_key(KeyCache& cache, CredentialStore& store,
                                               std::string_view key) {
    // The write may block up to the store's deadline; readers of the cached key must not wait on it.
    if (auto written = store.write(key); !written) return written;
    std::lock_guard guard(cache.lock);
    cache.key = std::string(key);
    return {};
}

std::expected<void, KeyStoreFailure> remove_stored_key(KeyCache& cache, CredentialStore& store) {
    if (auto removed = store.remove(); !removed) return removed;
    std::lock_guard guard(cache.lock);
    cache.key.reset();
    return {};
}

}  // namespace calvedo

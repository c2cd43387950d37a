#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace calvedo::testing {

// A credential store whose reads, writes or deletions can be made to fail, in front of an in-memory secret.
// It counts the calls that reached it, so tests can tell a cached key from a store read.
class FaultyCredentialStore final : public CredentialStore {
  public:
    explicit FaultyCredentialStore(std::optional<std::string> secret = std::nullopt)
        : secret_(std::move(secret)) {}

    std::expected<std::optional<std::string>, KeyStoreFailure> read() override {
        ++reads;
        if (fail_read) return std::unexpected(KeyStoreFailure{"read refused"});
        std::lock_guard guard(lock_);
        return secret_;
    }

    std::expected<void, KeyStoreFailure> write(std::string_view secret) override {
        ++writes;
        if (fail_write) return std::unexpected(KeyStoreFailure{"write refused"});
        std::lock_guard guard(lock_);
        secret_ = std::string(secret);
        return {};
    }

    std::expected<void, KeyStoreFailure> remove() override {
        ++removals;
        if (fail_remove) return std::unexpected(KeyStoreFailure{"removal refused"});
        std::lock_guard guard(lock_);
        secret_.reset();
        return {};
    }

    // What the store holds, bypassing the faults.
    std::optional<std::string> secret() {
        std::lock_guard guard(lock_);
        return secret_;
    }
    // Another program changes the credential behind the app's back.
    void set_secret(std::optional<std::string> secret) {
        std::lock_guard guard(lock_);
        secret_ = std::move(secret);
    }

    std::atomic<bool> fail_read{false}, fail_write{false}, fail_remove{false};
    std::atomic<int> reads{0}, writes{0}, removals{0};

  private:
    std::mutex lock_;
    std::optional<std::string> secret_;
};

}  // namespace calvedo::testing

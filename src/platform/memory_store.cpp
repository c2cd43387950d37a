#include <mutex>

#include "platform/credential_store.hpp"

namespace calvedo {

namespace {

class MemoryStore final : public CredentialStore {
  public:
    std::expected<std::optional<std::string>, KeyStoreFailure> read() override {
        std::lock_guard guard(lock_);
        return secret_;
    }

    std::expected<void, KeyStoreFailure> write(std::string_view secret) override {
        std::lock_guard guard(lock_);
        secret_ = std::string(secret);
        return {};
    }

    std::expected<void, KeyStoreFailure> remove() override {
        std::lock_guard guard(lock_);
        secret_.reset();
        return {};
    }

  private:
    std::mutex lock_;
    std::optional<std::string> secret_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_memory_store() {
    return std::make_unique<MemoryStore>();
}

}  // namespace calvedo

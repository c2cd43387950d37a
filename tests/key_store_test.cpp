#include "core/keys/key_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/keyring.hpp"

namespace calvedo {
namespace {

using testing_support::KeyringTest;

// Counts what reaches the real keyring and can refuse an operation, to show what the cache does
// when the store fails.
class CountingStore final : public CredentialStore {
  public:
    explicit CountingStore(CredentialStore& inner) : inner_(inner) {}

    std::expected<std::optional<std::string>, KeyStoreFailure> read() override {
        ++reads;
        if (fail_reads) return std::unexpected(KeyStoreFailure{"refused read"});
        return inner_.read();
    }
    std::expected<void, KeyStoreFailure> write(std::string_view secret) override {
        ++writes;
        if (fail_writes) return std::unexpected(KeyStoreFailure{"refused write"});
        return inner_.write(secret);
    }
    std::expected<void, KeyStoreFailure> remove() override {
        ++removes;
        if (fail_removes) return std::unexpected(KeyStoreFailure{"refused remove"});
        return inner_.remove();
    }

    std::atomic<int> reads = 0, writes = 0, removes = 0;
    bool fail_reads = false, fail_writes = false, fail_removes = false;

  private:
    CredentialStore& inner_;
};

TEST(KeyTargetName, IsApiKeyDotIdentifier) {
    EXPECT_EQ(key_target_name("io.calvedo-api.desktop"), "api-key.io.calvedo-api.desktop");
}

class KeyStoreTest : public KeyringTest {
  protected:
    std::optional<std::string> stored() {
        auto read = keyring_->read();
        EXPECT_TRUE(read) << read.error().reason;
        return read ? *read : std::nullopt;
    }

    KeyCache cache_;
};

TEST_F(KeyStoreTest, NoKeyIsNeverCached) {
    CountingStore store(*keyring_);
    for (int i = 0; i < 3; ++i) {
        const auto read = read_api_key(cache_, store);
        ASSERT_TRUE(read) << read.error().reason;
        EXPECT_FALSE(read->has_value());
    }
    EXPECT_EQ(store.reads, 3);
    EXPECT_FALSE(cache_.key.has_value());
}

TEST_F(KeyStoreTest, FirstReadFillsTheCache) {
    ASSERT_TRUE(keyring_->write("cv-written-elsewhere"));
    CountingStore store(*keyring_);
    EXPECT_EQ(read_api_key(cache_, store).value(), "cv-written-elsewhere");
    EXPECT_EQ(read_api_key(cache_, store).value(), "cv-written-elsewhere");
    EXPECT_EQ(store.reads, 1);
    EXPECT_EQ(cache_.key, "cv-written-elsewhere");
}

TEST_F(KeyStoreTest, ConcurrentFirstReadsAskTheStoreOnce) {
    ASSERT_TRUE(keyring_->write("cv-shared-key-000"));
    CountingStore store(*keyring_);
    std::vector<std::thread> readers;
    std::atomic<int> right = 0;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            const auto read = read_api_key(cache_, store);
            if (read && *read == "cv-shared-key-000") ++right;
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(right, 8);
    EXPECT_EQ(store.reads, 1);
}

TEST_F(KeyStoreTest, StoreKeyWritesThenCaches) {
    CountingStore store(*keyring_);
    ASSERT_TRUE(store_key(cache_, store, "cv-stored-key-0001"));
    EXPECT_EQ(stored(), "cv-stored-key-0001");

    // Later reads are answered from the cache, even once the credential changed behind our back.
    ASSERT_TRUE(keyring_->write("cv-changed-elsewhere"));
    EXPECT_EQ(read_api_key(cache_, store).value(), "cv-stored-key-0001");
    EXPECT_EQ(store.reads, 0);

    ASSERT_TRUE(store_key(cache_, store, "cv-stored-key-0002"));
    EXPECT_EQ(read_api_key(cache_, store).value(), "cv-stored-key-0002");
    EXPECT_EQ(stored(), "cv-stored-key-0002");
    EXPECT_EQ(store.reads, 0);
}

TEST_F(KeyStoreTest, NonAsciiKeyRoundTrips) {
    const std::string key = "cv-\u00FC\u00F1\u00EE\u00E7\u00F8d\u00E9-\u5BC6\u94A5";
    CountingStore store(*keyring_);
    ASSERT_TRUE(store_key(cache_, store, key));
    KeyCache fresh;
    EXPECT_EQ(read_api_key(fresh, store).value(), key);
    EXPECT_EQ(store.reads, 1);
}

TEST_F(KeyStoreTest, FailedWriteKeepsCacheAndCredential) {
    CountingStore store(*keyring_);
    ASSERT_TRUE(store_key(cache_, store, "cv-old-key-000001"));
    store.fail_writes = true;
    const auto written = store_key(cache_, store, "cv-new-key-000002");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().reason, "refused write");
    EXPECT_EQ(cache_.key, "cv-old-key-000001");
    EXPECT_EQ(stored(), "cv-old-key-000001");
}

TEST_F(KeyStoreTest, FailedReadLeavesCacheEmptyAndIsAskedAgain) {
    ASSERT_TRUE(keyring_->write("cv-unreachable-key"));
    CountingStore store(*keyring_);
    store.fail_reads = true;
    EXPECT_FALSE(read_api_key(cache_, store));
    EXPECT_FALSE(cache_.key.has_value());
    store.fail_reads = false;
    EXPECT_EQ(read_api_key(cache_, store).value(), "cv-unreachable-key");
    EXPECT_EQ(store.reads, 2);
}

TEST_F(KeyStoreTest, RemovalEmptiesCacheOnlyWhenTheCredentialIsGone) {
    CountingStore store(*keyring_);
    ASSERT_TRUE(store_key(cache_, store, "cv-to-be-removed-1"));

    store.fail_removes = true;
    ASSERT_FALSE(remove_stored_key(cache_, store));
    EXPECT_EQ(cache_.key, "cv-to-be-removed-1");
    EXPECT_EQ(stored(), "cv-to-be-removed-1");

    store.fail_removes = false;
    ASSERT_TRUE(remove_stored_key(cache_, store));
    EXPECT_FALSE(cache_.key.has_value());
    EXPECT_EQ(stored(), std::nullopt);
    const auto read = read_api_key(cache_, store);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());

    // Nothing stored any more: removing again still succeeds and still empties the cache.
    cache_.key = "cv-stale-cache-000";
    EXPECT_TRUE(remove_stored_key(cache_, store));
    EXPECT_FALSE(cache_.key.has_value());
}

TEST(MemoryStore, BehavesLikeAStore) {
    auto store = make_memory_store();
    EXPECT_EQ(store->read().value(), std::nullopt);
    EXPECT_TRUE(store->remove());
    ASSERT_TRUE(store->write("cv-in-memory-01"));
    ASSERT_TRUE(store->write("cv-in-memory-02"));
    EXPECT_EQ(store->read().value(), "cv-in-memory-02");
    ASSERT_TRUE(store->remove());
    EXPECT_EQ(store->read().value(), std::nullopt);
}

}  // namespace
}  // namespace calvedo

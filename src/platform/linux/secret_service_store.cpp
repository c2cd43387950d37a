#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/build_values.hpp"
#include "base/text/unicode.hpp"
#include "platform/credential_store.hpp"
#include "platform/thread_start.hpp"

namespace calvedo {

namespace {

constexpr const char* kUserName = "api-key";

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        .name = build::kAppIdentifier,
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

template <class T>
using StoreResult = std::expected<T, KeyStoreFailure>;

KeyStoreFailure failure_from(std::string_view operation, GError* error) {
    KeyStoreFailure failure{std::string(operation)};
    if (error != nullptr) {
        failure.reason += ": ";
        failure.reason += error->message;
        g_error_free(error);
    }
    return failure;
}

// One secret-service call at a time per store: a call that missed its deadline keeps running on its helper,
// and it must neither land after a later call nor let a later call see the store halfway through its undo.
struct CallLine {
    std::mutex lock;
    std::condition_variable freed;
    bool busy = false;

    void release() {
        {
            std::lock_guard guard(lock);
            busy = false;
        }
        freed.notify_all();
    }
};

// What a helper thread hands back. It is shared with the helper, because a call that missed its deadline
// is abandoned, not stopped: the helper may finish much later and must still find live memory.
template <class T>
struct PendingCall {
    std::mutex lock;
    std::condition_variable finished;
    std::optional<StoreResult<T>> result;
    bool abandoned = false;

    // Hands the result to the caller; false when the caller has already given up and reported a failure.
    bool deliver(StoreResult<T> outcome) {
        {
            std::lock_guard guard(lock);
            if (abandoned) return false;
            result = std::move(outcome);
        }
        finished.notify_all();
        return true;
    }
};

std::string timeout_reason(std::string_view operation, std::chrono::milliseconds deadline) {
    std::string reason(operation);
    reason.append(": the secret service did not answer within ");
    reason.append(std::to_string(deadline.count()));
    reason.append(" ms");
    return reason;
}

// Runs one blocking libsecret call on its own thread and waits at most `deadline` for it. A locked
// keyring waits for a prompt nobody may answer, and a session bus that accepts but never replies blocks
// the connection handshake; neither may hang the command that asked. `work` gets the cancellable and the
// pending call, and hands its result over with `deliver`; a work that changes the store puts it back as it
// was when `deliver` says the caller already gave up, so that the failure the caller reported is true.
template <class T, class Work>
StoreResult<T> call_with_deadline(const std::shared_ptr<CallLine>& line, std::chrono::milliseconds deadline,
                                  std::string_view operation, Work work) {
    const auto give_up_at = std::chrono::steady_clock::now() + deadline;
    {
        std::unique_lock guard(line->lock);
        if (!line->freed.wait_until(guard, give_up_at, [&] { return !line->busy; }))
            return std::unexpected(KeyStoreFailure{std::string(operation) +
                                                   ": an earlier call to the secret service has not ended"});
        line->busy = true;
    }

    auto pending = std::make_shared<PendingCall<T>>();
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable);  // the helper's reference
    try {
        start_thread([line, pending, cancellable, work = std::move(work)]() mutable {
            work(cancellable, *pending);
            g_object_unref(cancellable);
            line->release();
        }).detach();
    } catch (const std::system_error&) {
        g_object_unref(cancellable);
        g_object_unref(cancellable);
        line->release();
        return std::unexpected(
            KeyStoreFailure{std::string(operation) + ": no thread for the secret service call"});
    }

    std::unique_lock guard(pending->lock);
    if (!pending->finished.wait_until(guard, give_up_at, [&] { return pending->result.has_value(); })) {
        pending->abandoned = true;
        guard.unlock();
        // Lets a call that is still waiting on the bus give up; the helper keeps its own reference.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        return std::unexpected(KeyStoreFailure{timeout_reason(operation, deadline)});
    }
    StoreResult<T> result = std::move(*pending->result);
    guard.unlock();
    g_object_unref(cancellable);
    return result;
}

// The password lookup of libsecret answers "nothing found" for an item of a locked collection that it
// could not unlock, which would pass a locked keyring off as a missing key; the item search tells the two
// apart.
StoreResult<std::optional<std::string>> read_secret_bytes(const std::string& target,
                                                          GCancellable* cancellable) {
    using Read = StoreResult<std::optional<std::string>>;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (service == nullptr) return std::unexpected(failure_from("reading the key", error));
    GHashTable* attributes = secret_attributes_build(key_schema(), "target", target.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        service, key_schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), cancellable,
        &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);

    Read result = std::optional<std::string>{};
    if (error != nullptr) {
        result = std::unexpected(failure_from("reading the key", error));
    } else if (items != nullptr) {
        auto* item = static_cast<SecretItem*>(items->data);
        // gnome-keyring does not always flag the items of a locked collection as locked; an item that comes
        // back from an unlocking search without its secret is what a locked keyring looks like.
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (value == nullptr) {
            result = std::unexpected(KeyStoreFailure{"reading the key: the keyring is locked"});
        } else {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            std::string secret(bytes, length);
            secret_value_unref(value);
            result = std::move(secret);
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

// The password clear of libsecret skips items it could not unlock and still reports success, so a locked
// keyring would keep the credential while the caller believes it gone. Each matching item is deleted here
// and any refusal is a failure.
StoreResult<void> remove_items(const std::string& target, GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (service == nullptr) return std::unexpected(failure_from("removing the key", error));
    GHashTable* attributes = secret_attributes_build(key_schema(), "target", target.c_str(), nullptr);
    GList* items = secret_service_search_sync(
        service, key_schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancellable, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);

    StoreResult<void> result;
    if (error != nullptr) result = std::unexpected(failure_from("removing the key", error));
    for (GList* at = items; at != nullptr && result; at = at->next) {
        if (!secret_item_delete_sync(static_cast<SecretItem*>(at->data), cancellable, &error))
            result = std::unexpected(failure_from("removing the key", error));
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

StoreResult<void> write_secret(const std::string& target, const std::string& secret,
                               GCancellable* cancellable) {
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    secret_password_store_binary_sync(key_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value,
                                      cancellable, &error, "target", target.c_str(), "user", kUserName,
                                      nullptr);
    secret_value_unref(value);
    if (error != nullptr) return std::unexpected(failure_from("writing the key", error));
    return {};
}

// After a change whose caller gave up: whether or not the change reached the store (a cancelled call may
// still be carried out by the service), the store gets back what it held before. Not cancellable: nobody
// waits for it but the next call.
void put_back(const std::string& target, const std::optional<std::string>& before) {
    if (before)
        (void)write_secret(target, *before, nullptr);
    else
        (void)remove_items(target, nullptr);
}

// Reads what the store holds, makes the change and hands its result over; when the caller gave up before the
// change ended, puts back what the store held.
template <class Change>
void change_with_undo(const std::string& target, GCancellable* cancellable, PendingCall<void>& call,
                      Change change) {
    auto before = read_secret_bytes(target, cancellable);
    if (!before) {
        call.deliver(std::unexpected(before.error()));
        return;
    }
    if (!call.deliver(change())) put_back(target, *before);
}

class SecretServiceStore final : public CredentialStore {
  public:
    SecretServiceStore(std::string target_name, std::chrono::milliseconds deadline)
        : target_(std::move(target_name)), deadline_(deadline) {}

    StoreResult<std::optional<std::string>> read() override {
        using Read = StoreResult<std::optional<std::string>>;
        return call_with_deadline<std::optional<std::string>>(
            line_, deadline_, "reading the key",
            [target = target_](GCancellable* cancellable, PendingCall<std::optional<std::string>>& call) {
                Read read = read_secret_bytes(target, cancellable);
                if (read && *read && !valid_utf8(**read))
                    read = std::unexpected(
                        KeyStoreFailure{"reading the key: the stored secret is not UTF-8 text"});
                call.deliver(std::move(read));
            });
    }

    StoreResult<void> write(std::string_view secret) override {
        // It could never be read back as text, so it is refused before anything is replaced.
        if (!valid_utf8(secret))
            return std::unexpected(KeyStoreFailure{"writing the key: the key is not UTF-8 text"});
        return call_with_deadline<void>(line_, deadline_, "writing the key",
                                        [target = target_, secret = std::string(secret)](
                                            GCancellable* cancellable, PendingCall<void>& call) {
                                            change_with_undo(target, cancellable, call, [&] {
                                                return write_secret(target, secret, cancellable);
                                            });
                                        });
    }

    StoreResult<void> remove() override {
        return call_with_deadline<void>(
            line_, deadline_, "removing the key",
            [target = target_](GCancellable* cancellable, PendingCall<void>& call) {
                change_with_undo(target, cancellable, call,
                                 [&] { return remove_items(target, cancellable); });
            });
    }

  private:
    std::string target_;
    std::chrono::milliseconds deadline_;
    std::shared_ptr<CallLine> line_ = std::make_shared<CallLine>();
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_store(std::string target_name,
                                                           std::chrono::milliseconds deadline) {
    return std::make_unique<SecretServiceStore>(std::move(target_name), deadline);
}

std::unique_ptr<CredentialStore> make_system_credential_store(std::string target_name,
                                                              std::chrono::milliseconds deadline) {
    return make_secret_service_store(std::move(target_name), deadline);
}

}  // namespace calvedo

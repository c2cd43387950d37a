#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calvedo {

// Why the credential store could not be used (no secret service, locked keyring, deadline passed, ...).
// The text is for diagnostics only and never holds the secret.
struct KeyStoreFailure {
    std::string reason;
};

// One credential of the operating system's store: the program's API key.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The stored secret, or none when no credential exists.
    virtual std::expected<std::optional<std::string>, KeyStoreFailure> read() = 0;
    // Creates or replaces the credential.
    virtual std::expected<void, KeyStoreFailure> write(std::string_view secret) = 0;
    // Deletes the credential; one that does not exist counts as deleted.
    virtual std::expected<void, KeyStoreFailure> remove() = 0;
};

// The operating system's credential named by `target_name`: a generic credential of the Windows Credential
// Manager, a Secret Service item on Linux. Every call gives up after `deadline`.
std::unique_ptr<CredentialStore> make_system_credential_store(std::string target_name,
                                                              std::chrono::milliseconds deadline);

// The Secret Service (libsecret) credential named by `target_name` (Linux). Every call gives up after
// `deadline`: a locked keyring can otherwise block for ever, and a timeout is a store failure like any other.
// A change that gave up is undone should it still land, so a failed write or removal leaves the credential as
// it was; calls take turns, and one that finds an earlier call still on its way fails once its own deadline
// passes.
std::unique_ptr<CredentialStore> make_secret_service_store(std::string target_name,
                                                           std::chrono::milliseconds deadline);

// A store that lives in memory only, for runs without a secret service (the command harness's option).
std::unique_ptr<CredentialStore> make_memory_store();

}  // namespace calvedo

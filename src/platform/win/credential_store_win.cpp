#include <windows.h>
// After windows.h, which it needs.
#include <wincred.h>

#include "base/text/unicode.hpp"
#include "platform/credential_store.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

namespace {

constexpr const wchar_t* kUserName = L"api-key";

KeyStoreFailure failure(std::string_view operation, DWORD code) {
    return KeyStoreFailure{std::string(operation) + ": Windows error " + std::to_string(code)};
}

// One generic credential of the Windows Credential Manager. Its secret is the key as UTF-16LE text without
// a terminating zero: what an earlier installation wrote must be found and read the same way.
class CredentialManagerStore final : public CredentialStore {
  public:
    explicit CredentialManagerStore(std::string target_name) : target_(win::wide(target_name)) {}

    std::expected<std::optional<std::string>, KeyStoreFailure> read() override {
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
            return std::unexpected(failure("reading the key", code));
        }
        const std::size_t size = credential->CredentialBlobSize;
        std::u16string text(size / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(credential->CredentialBlob[2 * i] |
                                            (credential->CredentialBlob[2 * i + 1] << 8));
        CredFree(credential);
        auto secret = strict_utf8_from_utf16(text);
        if (size % 2 != 0 || !secret)
            return std::unexpected(KeyStoreFailure{"reading the key: the stored secret is not UTF-16 text"});
        return std::optional<std::string>(std::move(*secret));
    }

    std::expected<void, KeyStoreFailure> write(std::string_view secret) override {
        // It could never be read back as the same text, so it is refused before anything is replaced.
        if (!valid_utf8(secret))
            return std::unexpected(KeyStoreFailure{"writing the key: the key is not UTF-8 text"});
        const std::u16string text = utf16_from_utf8(secret);
        std::string blob;
        blob.reserve(text.size() * 2);
        for (char16_t c : text) {
            blob.push_back(static_cast<char>(c & 0xFF));
            blob.push_back(static_cast<char>(c >> 8));
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target_.data();
        credential.UserName = const_cast<wchar_t*>(kUserName);
        credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        if (!CredWriteW(&credential, 0)) return std::unexpected(failure("writing the key", GetLastError()));
        return {};
    }

    std::expected<void, KeyStoreFailure> remove() override {
        if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return {};
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return {};
        return std::unexpected(failure("removing the key", code));
    }

  private:
    std::wstring target_;
};

}  // namespace

// The Credential Manager answers from the logon session without waiting on another process, so unlike a
// Secret Service it cannot hang and needs no deadline.
std::unique_ptr<CredentialStore> make_system_credential_store(std::string target_name,
                                                              std::chrono::milliseconds) {
    return std::make_unique<CredentialManagerStore>(std::move(target_name));
}

}  // namespace calvedo

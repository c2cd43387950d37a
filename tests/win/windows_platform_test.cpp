// The Windows platform layer against Windows' own facilities (wine's, in CI): the Credential Manager, the
// registry, the known folders and the file rules that have no Linux counterpart.

#include <windows.h>
// After windows.h, which they need.
#include <wincred.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/doc/atomic_file.hpp"
#include "core/keys/key_store.hpp"
#include "core/state/operation_lock.hpp"
#include "platform/credential_store.hpp"
#include "platform/environment.hpp"
#include "platform/path_style.hpp"
#include "platform/registry.hpp"
#include "platform/utf8_path.hpp"
#include "support/temp_dir.hpp"

namespace calvedo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Shards of the test run share one Credential Manager and one registry: every test names its own entry.
std::string unique_name(const std::string& base) {
    // The process id keeps apart shards that run at the same time, and the counter keeps apart
    // calls within one process. In process 4120 the first call with "missing" gives
    // "missing-4120-1", and the next call ends in 2 whatever its base is.
    static std::atomic<int> counter{0};
    return base + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// A copy that outlives the buffer Windows returns. When found is false the other fields keep their
// defaults and say nothing about the store.
struct RawCredential {
    bool found = false;
    std::string blob;
    std::wstring user;
    DWORD type = 0;
    DWORD persist = 0;
};

// Goes straight to the Windows call instead of through the store being tested, so a mistake the
// store makes alike in writing and reading still shows. The target is widened one char at a time,
// which is right only for ASCII names.
RawCredential read_raw(const std::string& target) {
    const std::wstring wide(target.begin(), target.end());
    PCREDENTIALW credential = nullptr;
    RawCredential out;
    if (!CredReadW(wide.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return out;
    out.found = true;
    // The size has to be given: the blob is not a C string, and UTF-16LE text has a zero byte
    // after every ASCII character, so a copy that stopped at zero would keep only "c".
    out.blob.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                    credential->CredentialBlobSize);
    out.user = credential->UserName != nullptr ? credential->UserName : L"";
    out.type = credential->Type;
    out.persist = credential->Persist;
    // One call frees the structure together with the blob and the strings it points to, so
    // everything must be copied out before this.
    CredFree(credential);
    return out;
}

// Plants any bytes as a secret, including ones that are not valid UTF-16. The ASSERT inside ends
// only this helper: the calling test records the failure but goes on.
void write_raw(const std::string& target, const std::string& blob) {
    std::wstring wide(target.begin(), target.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wide.data();
    credential.UserName = const_cast<wchar_t*>(L"api-key");
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
    // Not the persistence that the store itself writes (CRED_PERSIST_ENTERPRISE), so the entry
    // read back differs from one of the store's own.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0));
}

// "cv-ключ-🔑" as UTF-16LE: the astral character is a surrogate pair, and there is no terminating zero.
const std::string kKeyUtf8 = "cv-\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87-\xF0\x9F\x94\x91";
// Ten code units make the 20 bytes: three for "cv-", four Cyrillic letters, the hyphen, and D83D
// DD11 for the last character. The explicit length is needed because the text has zero bytes
// inside.
const std::string kKeyUtf16le =
    std::string("c\0v\0-\0\x3A\x04\x3B\x04\x4E\x04\x47\x04-\0\x3D\xD8\x11\xDD", 20);

TEST(CredentialManager, TheEntryIsAGenericCredentialWithAUtf16LeSecret) {
    const std::string target = unique_name(key_target_name("io.calvedo-api.desktop"));
    auto store = make_system_credential_store(target, std::chrono::seconds(5));
    ASSERT_TRUE(store->write(kKeyUtf8).has_value());
    RawCredential raw = read_raw(target);
    ASSERT_TRUE(raw.found);
    EXPECT_EQ(raw.blob, kKeyUtf16le);
    EXPECT_EQ(raw.user, L"api-key");
    EXPECT_EQ(raw.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw.persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));

    // Written twice: replaced, not added.
    ASSERT_TRUE(store->write("cv-second-key-0123").has_value());
    // Each ASCII character becomes itself and a zero byte, so the 18 characters make 36 bytes. The
    // comparison covers the whole blob, so bytes left over from the first key would fail it.
    std::string second_blob;
    for (char c : std::string("cv-second-key-0123"))
        second_blob += {c, '\0'};
    EXPECT_EQ(read_raw(target).blob, second_blob);
    EXPECT_EQ(store->read().value(), "cv-second-key-0123");

    ASSERT_TRUE(store->remove().has_value());
    EXPECT_FALSE(read_raw(target).found);
    // The result has two levels: value() needs the read itself to have succeeded, and the nullopt
    // inside it means that no key is stored.
    EXPECT_EQ(store->read().value(), std::nullopt);
    EXPECT_TRUE(store->remove().has_value()) << "a credential that does not exist counts as deleted";
}

// What an earlier installation wrote is found by its target name and read the same way; a secret that is
// not UTF-16 text is a store failure, never "no key".
TEST(CredentialManager, ReadsWhatWasStoredBefore) {
    struct Case {
        const char* name;
        std::string blob;
        std::optional<std::string> key;  // none: a store failure
    };
    // The second case has 5 bytes, which do not divide into two-byte units. The third is "c"
    // followed by the high surrogate D83D with no low one after it.
    const Case cases[] = {
        {"the key in UTF-16LE", kKeyUtf16le, kKeyUtf8},
        {"an odd number of bytes", std::string("c\0v\0-", 5), std::nullopt},
        {"a lone surrogate", std::string("c\0\x3D\xD8", 4), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string target = unique_name("api-key.earlier");
        write_raw(target, c.blob);
        auto read = make_system_credential_store(target, std::chrono::seconds(5))->read();
        if (c.key) {
            ASSERT_TRUE(read.has_value()) << c.name;
            // If the read succeeds but finds no entry, "none" makes this a plain mismatch that is
            // reported with the case's name.
            EXPECT_EQ(read->value_or("none"), *c.key) << c.name;
        } else {
            EXPECT_FALSE(read.has_value()) << c.name;
        }
        std::wstring wide(target.begin(), target.end());
        CredDeleteW(wide.c_str(), CRED_TYPE_GENERIC, 0);
    }
}

TEST(CredentialManager, AKeyThatIsNotTextIsRefusedBeforeAnythingIsReplaced) {
    const std::string target = unique_name("api-key.refused");
    auto store = make_system_credential_store(target, std::chrono::seconds(5));
    ASSERT_TRUE(store->write("cv-kept-key-0123").has_value());
    // The byte FF occurs nowhere in valid UTF-8, so this text has no UTF-16 form. Reading the
    // first key afterwards shows that the refusal came before the stored entry was touched.
    EXPECT_FALSE(store->write("cv-\xFF").has_value());
    EXPECT_EQ(store->read().value(), "cv-kept-key-0123");
    ASSERT_TRUE(store->remove().has_value());
}

// The constructor only works out a path; nothing is in the registry until create() runs. A test
// can therefore hold a name that is known to be missing.
struct PolicyKey {
    std::wstring path;
    explicit PolicyKey(const std::string& name)
        : path(L"Software\\CalvedoTests\\" + std::wstring(name.begin(), name.end())) {}
    // Runs also when an ASSERT leaves the test early. For a key that was never created the call
    // just fails, and the result is ignored.
    ~PolicyKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
    // The path without its root, since key_has_value takes the root separately. Narrowing char by
    // char loses nothing as long as the name is ASCII.
    std::string text() const { return std::string(path.begin(), path.end()); }
    void create(bool with_value) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        if (with_value) {
            const DWORD one = 1;
            RegSetValueExW(key, L"DisableThirdPartyModels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                           sizeof one);
        }
        RegCloseKey(key);
    }
};

TEST(Registry, APolicyKeyCountsOnlyWithAValue) {
    const auto registry = system_registry();
    PolicyKey missing(unique_name("missing"));
    EXPECT_FALSE(registry->key_has_value(RegistryRoot::current_user, missing.text()));

    PolicyKey empty(unique_name("empty"));
    empty.create(false);
    EXPECT_FALSE(registry->key_has_value(RegistryRoot::current_user, empty.text()));

    PolicyKey valued(unique_name("valued"));
    valued.create(true);
    EXPECT_TRUE(registry->key_has_value(RegistryRoot::current_user, valued.text()));
    // The same path under the other root: a value made for the current user must not be reported
    // for the machine.
    EXPECT_FALSE(registry->key_has_value(RegistryRoot::local_machine, valued.text()));
}

TEST(KnownFolders, TheProfileFolderComesFromWindowsNotTheEnvironment) {
    // With no variables at all the folder must still be found; this result is the reference for
    // the loop below.
    auto home = profile_folder({});
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(is_absolute_path(*home, PathStyle::windows)) << *home;
    // No separator at the end, so appending "\\name" does not double it.
    EXPECT_FALSE(is_separator(home->back(), PathStyle::windows)) << *home;
    EXPECT_TRUE(std::filesystem::is_directory(path_from_utf8(*home))) << *home;
    // An absolute path with a trailing separator, a relative one and an empty one: each must give
    // the same folder as no variables did, and HOME must not count either.
    for (const char* variable : {"D:\\Users\\Jos\xC3\xA9\\", "relative", ""})
        EXPECT_EQ(profile_folder({{"USERPROFILE", variable}, {"HOME", "D:\\elsewhere"}}), home) << variable;
}

TEST(WindowsFiles, ReadOnlyTargetsAndSharingViolations) {
    TempDir dir;
    const auto target = dir / "settings.json";
    write_text(target, "{}");
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    auto refused = write_atomic(target, std::string("{}"), "{\"a\":1}");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FileErrorKind::permission);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

    // Another program holds the file open without sharing it.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The same call as above, but the open handle must be reported as a race and not as a missing
    // permission, so the two causes stay distinguishable.
    auto raced = write_atomic(target, std::string("{}"), "{\"a\":1}");
    ASSERT_FALSE(raced.has_value());
    EXPECT_EQ(raced.error().kind, FileErrorKind::race);
    CloseHandle(held);

    // The same arguments that failed twice now succeed, once the attribute and the handle are both
    // gone.
    ASSERT_TRUE(write_atomic(target, std::string("{}"), "{\"a\":1}").has_value());
    EXPECT_EQ(read_text(target), "{\"a\":1}");
    // A missing chain of folders, one of them named outside ASCII, is made on the way.
    const auto deep = path_from_utf8(utf8_from_path(dir.path()) + "\\a\\Jos\xC3\xA9\\c\\new.json");
    ASSERT_TRUE(write_atomic(deep, std::nullopt, "{}").has_value());
    EXPECT_EQ(read_text(deep), "{}");
    // Checked last so that it covers the refused and the raced writes as well as the successful
    // ones: none may leave a temporary file behind.
    EXPECT_EQ(testing::names_with_prefix(dir.path(), ".desktop-"), std::vector<std::string>{});
}

// Plays two parts: being set tells the test to act as the child, and its value is the path of the
// lock file both processes use.
constexpr const wchar_t* kLockHolderChild = L"CALVEDO_LOCK_HOLDER_FILE";

// A process that ends while it holds the operation lock (killed, or crashed) never lets go of it: the next
// holder must still hear that it was there. The test executable runs itself again as that process.
TEST(WindowsOperationLock, AHolderThatEndsHoldingItIsStillSeen) {
    // Must come before the parent's part: the branch always ends the process, so a child never
    // starts another child.
    if (const wchar_t* file = _wgetenv(kLockHolderChild)) {
        OperationLock harness;
        harness.use_lock_file(std::filesystem::path(file));
        harness.lock();
        ExitProcess(7);  // no unlock, no destructors: as a kill leaves it
    }
    TempDir data;
    const std::filesystem::path file = data / "operation.lock";
    int told = 0;
    OperationLock window;
    window.use_lock_file(file, [&] { ++told; });
    // Two rounds with no other process involved settle the count before it is noted; the checks
    // below compare with that number, not with zero.
    window.lock();
    window.unlock();
    window.lock();
    window.unlock();
    const int before = told;

    wchar_t own[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(own) +
                           L"\" --gtest_filter=WindowsOperationLock.AHolderThatEndsHoldingItIsStillSeen";
    // The child runs this one test whatever shard of the run this process is: it must not inherit the shard.
    std::vector<std::pair<const wchar_t*, std::wstring>> shard_variables;
    // Taken out of this process's own environment because the child gets a copy of it; the values
    // are kept so they can be put back.
    for (const wchar_t* name : {L"GTEST_TOTAL_SHARDS", L"GTEST_SHARD_INDEX", L"GTEST_SHARD_STATUS_FILE"}) {
        wchar_t value[512];
        const DWORD length = GetEnvironmentVariableW(name, value, 512);
        // Zero means unset or empty, and 512 or more means the value did not fit the buffer; such
        // a variable is neither saved nor removed.
        if (length == 0 || length >= 512) continue;
        shard_variables.emplace_back(name, std::wstring(value, length));
        SetEnvironmentVariableW(name, nullptr);
    }
    ASSERT_TRUE(SetEnvironmentVariableW(kLockHolderChild, file.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the modifiable string. The null
    // environment argument hands the child this process's variables as they are now.
    const BOOL started = CreateProcessW(own, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    // The child has its own copy by now, so this can be undone at once. It comes before the ASSERT
    // so that a failed start does not leave later tests with a changed environment.
    SetEnvironmentVariableW(kLockHolderChild, nullptr);
    for (const auto& [name, value] : shard_variables)
        SetEnvironmentVariableW(name, value.c_str());
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 7 proves that the child got past lock() and ended while holding it; a child whose test
    // merely passed or failed would end with another code.
    ASSERT_EQ(code, 7u);

    // The first round after the child's end must report it exactly once, and the second must add
    // nothing. With a count of 0 before, it is 1 after this round and still 1 after the next.
    window.lock();
    window.unlock();
    EXPECT_EQ(told, before + 1);
    window.lock();
    window.unlock();
    EXPECT_EQ(told, before + 1) << "nobody else held it since";
}

}  // namespace
}  // namespace calvedo

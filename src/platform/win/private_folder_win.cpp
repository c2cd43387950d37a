#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/private_folder.hpp"
#include "platform/win/folder_attributes.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

namespace {

std::string last_error_text(std::string_view what) {
    return std::string(what) + ": Windows error " + std::to_string(GetLastError());
}

std::string random_suffix() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string out;
    for (int i = 0; i < 6; ++i)
        out += kAlphabet[pick(random)];
    return out;
}

}  // namespace

std::expected<std::string, std::string> make_private_folder(const std::string& parent,
                                                            std::string_view prefix) {
    if (!CreateDirectoryW(win::file_path_utf8(parent).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return std::unexpected(last_error_text("CreateDirectoryW"));
    // Full access for the folder's owner only, inherited by what is made inside it, and nothing inherited
    // from above.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return std::unexpected(last_error_text("ConvertStringSecurityDescriptorToSecurityDescriptorW"));
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    std::expected<std::string, std::string> result = std::unexpected(std::string("no unused folder name"));
    // CreateDirectoryW fails on an existing name, so a folder someone prepared is never taken over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string folder = parent + "\\" + std::string(prefix) + random_suffix();
        if (CreateDirectoryW(win::file_path_utf8(folder).c_str(), &security)) {
            result = std::move(folder);
            break;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            result = std::unexpected(last_error_text("CreateDirectoryW"));
            break;
        }
    }
    LocalFree(descriptor);
    return result;
}

std::expected<PrivateFileWriter, std::string> PrivateFileWriter::create(const std::string& folder,
                                                                        const std::string& name) {
    std::string path = folder + "\\" + name;
    // CREATE_NEW refuses any existing entry of that name, a link included.
    HANDLE file = CreateFileW(win::file_path_utf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text("CreateFileW"));
    // Windows keeps handles within 32 bits so that they fit a long.
    return PrivateFileWriter(std::move(path), HandleToLong(file));
}

PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

PrivateFileWriter::~PrivateFileWriter() {
    if (handle_ != -1) CloseHandle(LongToHandle(handle_));
}

std::expected<void, std::string> PrivateFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD wrote = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(LongToHandle(handle_), bytes.data(), ask, &wrote, nullptr) || wrote == 0)
            return std::unexpected(last_error_text("WriteFile"));
        bytes.remove_prefix(wrote);
    }
    return {};
}

std::expected<void, std::string> PrivateFileWriter::finish() {
    HANDLE file = LongToHandle(handle_);
    handle_ = -1;
    if (!FlushFileBuffers(file)) {
        auto error = last_error_text("FlushFileBuffers");
        CloseHandle(file);
        return std::unexpected(error);
    }
    if (!CloseHandle(file)) return std::unexpected(last_error_text("CloseHandle"));
    return {};
}

namespace {

constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103L);

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }

  private:
    HANDLE handle_ = nullptr;
};

// Opens `name` inside the folder that `parent` has open, as openat does on Linux: by the handle, never by
// a path that could lead elsewhere by now. A reparse point is opened itself, not what it leads to.
NTSTATUS open_inside(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG options,
                     Handle& out) {
    UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<PWSTR>(name.c_str())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK status{};
    return NtCreateFile(out.out(), access | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

bool delete_on_close(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// The owner is this process's user, or the owner it gives what it makes (the Administrators group for a
// program that runs elevated).
bool owned_by_this_user(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<BYTE> buffer(size);
            if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            if (EqualSid(sid, owner)) ours = true;
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return ours;
}

// The names of the entries of the folder that `folder` has open.
std::vector<std::wstring> entry_names(HANDLE folder) {
    std::vector<std::wstring> names;
    std::vector<std::uint64_t> buffer(8 * 1024);  // the entries are 8-byte aligned
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, kind, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
        kind = FileIdBothDirectoryInfo;
        for (auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer.data());;
             entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<BYTE*>(entry) +
                                                              entry->NextEntryOffset)) {
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(std::move(name));
            if (entry->NextEntryOffset == 0) break;
        }
    }
    return names;
}

}  // namespace

FolderRemoval remove_own_folder(const std::string& parent, const std::string& name) {
    Handle parent_folder(CreateFileW(win::file_path_utf8(parent).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent_folder.valid()) return FolderRemoval::failed;
    Handle folder;
    const NTSTATUS opened = open_inside(parent_folder.get(), win::wide(name),
                                        DELETE | FILE_LIST_DIRECTORY | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_DIRECTORY_FILE, folder);
    if (opened == kNotADirectory) return FolderRemoval::not_a_folder;
    if (opened < 0) return FolderRemoval::failed;
    // Judged on the opened folder itself, so that nothing can be swapped in between the check and the use.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return FolderRemoval::failed;
    if (!win::real_folder(tag.FileAttributes)) return FolderRemoval::not_a_folder;
    if (!owned_by_this_user(folder.get())) return FolderRemoval::not_ours;
    for (const std::wstring& entry : entry_names(folder.get())) {
        Handle file;
        // A link inside is opened and removed itself; a sub-folder is not opened and stays.
        if (open_inside(folder.get(), entry, DELETE | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, file) >=
            0)
            delete_on_close(file.get());
    }
    // Fails while anything is left in the folder.
    return delete_on_close(folder.get()) ? FolderRemoval::removed : FolderRemoval::failed;
}

void remove_private_folder(const std::string& folder) {
    const std::size_t separator = folder.find_last_of("\\/");
    if (separator == std::string::npos) return;
    remove_own_folder(folder.substr(0, separator), folder.substr(separator + 1));
}

}  // namespace calvedo

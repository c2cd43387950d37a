#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <random>

#include "platform/private_folder.hpp"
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
    if (!CreateDirectoryW(win::wide(parent).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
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
        if (CreateDirectoryW(win::wide(folder).c_str(), &security)) {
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
    HANDLE file = CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

void remove_private_folder(const std::string& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(win::wide(folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name(entry.cFileName);
            if (name == L"." || name == L"..") continue;
            DeleteFileW((win::wide(folder) + L"\\" + std::wstring(name)).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(win::wide(folder).c_str());
}

}  // namespace calvedo

// The installer the update tests publish on Windows: writes the arguments it was started with, one a line,
// into the file that CALVEDO_FAKE_INSTALLER_RECORD names (first under a temporary name, so a reader never
// sees half of them), then ends.
#include <windows.h>

#include <string>

namespace {

std::string narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    wchar_t record[32768];
    const DWORD length = GetEnvironmentVariableW(L"CALVEDO_FAKE_INSTALLER_RECORD", record, 32768);
    if (length == 0 || length >= 32768) return 2;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string text;
    for (int i = 1; args != nullptr && i < count; ++i)
        text += narrow(args[i]) + "\n";
    const std::wstring part = std::wstring(record) + L".part";
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(part.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

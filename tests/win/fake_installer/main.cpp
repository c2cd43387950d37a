// The installer the update tests publish on Windows: writes the arguments it was started with, one a line,
// into the file that CALVEDO_FAKE_INSTALLER_RECORD names (first under a temporary name, so a reader never
// sees half of them), then ends. Built without the C runtime: the tests download it in small chunks, so it
// is kept to a few kilobytes.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace {
// Static, not on the stack: a large stack frame needs the runtime's stack probe.
wchar_t record[1024];
wchar_t part[1030];
}  // namespace

extern "C" void start() {
    const DWORD length = GetEnvironmentVariableW(L"CALVEDO_FAKE_INSTALLER_RECORD", record, 1020);
    if (length == 0 || length >= 1020) ExitProcess(2);
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    HANDLE heap = GetProcessHeap();
    DWORD used = 0;
    DWORD capacity = 65536;
    char* text = static_cast<char*>(HeapAlloc(heap, 0, capacity));
    for (int i = 1; args != nullptr && text != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text + used,
                                             static_cast<int>(capacity - used - 1), nullptr, nullptr);
        if (size <= 0) ExitProcess(3);
        used += static_cast<DWORD>(size - 1);
        text[used++] = '\n';
    }
    DWORD n = 0;
    for (; record[n] != 0; ++n)
        part[n] = record[n];
    for (const wchar_t* suffix = L".part"; *suffix != 0; ++suffix)
        part[n++] = *suffix;
    part[n] = 0;
    HANDLE file = CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) ExitProcess(1);
    DWORD written = 0;
    WriteFile(file, text, used, &written, nullptr);
    CloseHandle(file);
    ExitProcess(MoveFileExW(part, record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1);
}

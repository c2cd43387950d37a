#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "platform/process_start.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

std::expected<void, std::string> start_detached(const std::string& program,
                                                const std::vector<std::string>& arguments) {
    // The arguments come quoted for the Windows command line already; Windows joins them with blanks.
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += argument;
    }
    const std::wstring file = win::wide(program);
    const std::wstring parameters = win::wide(line);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // The shell's "open" verb, as installers are started: an .exe runs, and the elevation prompt an installer
    // asks for is the shell's to show.
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool started = ShellExecuteExW(&info) != 0;
    const DWORD code = started ? 0 : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started)
        return std::unexpected("could not start " + program + ": Windows error " + std::to_string(code));
    return {};
}

std::vector<std::string> own_start_arguments() {
    int count = 0;
    LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide_args == nullptr) return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(win::narrow(wide_args[i]));
    LocalFree(wide_args);
    return arguments;
}

}  // namespace calvedo

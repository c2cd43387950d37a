#include "platform/win/shell_open.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

namespace calvedo::win {

std::uint32_t shell_open(const std::wstring& file, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialog of the shell's own (the page tells the user), and the call returns only once the
    // program or handler has been started, so its answer is known here.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // As the shell starts things: an .exe runs (the elevation prompt an installer asks for is the shell's to
    // show), an address goes to its scheme's registered handler.
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Handlers may be shell extensions, which are COM objects: the calling thread needs COM for this call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // A scheme without a registered handler fails here (SE_ERR_NOASSOC) instead of reaching a browser.
    const bool started = ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
    const DWORD error = started ? 0 : GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    return started ? 0 : (error != 0 ? error : ERROR_NO_ASSOCIATION);
}

}  // namespace calvedo::win

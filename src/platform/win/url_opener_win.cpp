#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include "platform/url_opener.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

bool open_with_default_handler(const std::string& url) {
    if (openable_scheme(url).empty()) return false;
    const std::wstring address = win::wide(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error dialog of the shell's own (the page tells the user), and the call returns only once the
    // handler has been started, so its answer is known here.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Handlers may be shell extensions, which are COM objects: the calling thread needs COM for this call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // A scheme without a registered handler fails here (SE_ERR_NOASSOC) instead of reaching a browser.
    const bool started = ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
    if (SUCCEEDED(com)) CoUninitialize();
    return started;
}

}  // namespace calvedo

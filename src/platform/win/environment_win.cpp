#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/environment.hpp"
#include "platform/path_style.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

EnvMap read_process_environment() {
    EnvMap env;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return env;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        std::wstring_view text(entry);
        // Entries such as "=C:=C:\work" (the current folder of each drive) begin with the separator.
        auto eq = text.find(L'=', 1);
        if (eq == std::wstring_view::npos) continue;
        env.emplace(win::narrow(text.substr(0, eq)), win::narrow(text.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return env;
}

std::optional<std::string> profile_folder(const EnvMap&) {
    // Windows' own answer, not USERPROFILE: a variable can be changed by whoever starts the program, the
    // known folder is the account's.
    PWSTR path = nullptr;
    std::optional<std::string> out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path != nullptr &&
        *path != 0) {
        std::string folder = win::narrow(path);
        while (folder.size() > 3 && is_separator(folder.back(), PathStyle::windows))
            folder.pop_back();
        out = std::move(folder);
    }
    CoTaskMemFree(path);
    return out;
}

}  // namespace calvedo

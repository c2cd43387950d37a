/*
 * Switches the standard streams to binary and gives the command-line arguments as UTF-8.
 */
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/standard_streams.hpp"
#include "platform/win/wide_text.hpp"

namespace calvedo {

// In text mode the C runtime would write each \n as \r\n and take Ctrl-Z as the end of input.
void use_binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without the wide arguments argv is passed on unconverted, so it may not be UTF-8.
    if (wide_args == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(win::narrow(wide_args[i]));
    LocalFree(wide_args);
    return out;
}

}  // namespace calvedo

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/process_start.hpp"
#include "platform/win/shell_open.hpp"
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
    const std::uint32_t error = win::shell_open(win::wide(program), win::wide(line));
    if (error != 0)
        return std::unexpected("could not start " + program + ": Windows error " + std::to_string(error));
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

// Only in the test build (CALVEDO_TEST_WINDOW): the settings that let tests reach a local fake of the
// service and drive the window. The release program never reads them.

#include "shell/launch_options.hpp"

#include <fstream>
#include <iterator>

#include "core/json_reader.hpp"

namespace calvedo {

namespace {

// A setting kept in a file (the updater's public key), without the white space around it; as the harness
// reads it. An unreadable file gives an empty setting, which verifies nothing.
std::string read_setting_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

LaunchOptions read_launch_options(const std::vector<std::string>& args) {
    LaunchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--connect-to" && has_value)
            options.setup.connect_to.push_back(args[++i]);
        else if (arg == "--cacert" && has_value)
            options.setup.ca_file = args[++i];
        else if (arg == "--updater-pubkey" && has_value)
            options.setup.updater_pubkey = read_setting_file(args[++i]);
        else if (arg == "--keystore" && has_value)
            options.setup.memory_key_store = args[++i] == "memory";
        else if (arg == "--print-answers")
            options.print_answers = true;
        else if (arg == "--automation")
            options.automation = true;
        else if (arg == "--emit-event" && i + 2 < args.size()) {
            options.event = {args[i + 1], read_json(args[i + 2]).value_or(Json())};
            i += 2;
        }
    }
    return options;
}

}  // namespace calvedo

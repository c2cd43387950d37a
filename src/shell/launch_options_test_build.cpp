// Only in the test build (CALVEDO_TEST_WINDOW): the settings that let tests reach a local fake of the
// service and drive the window. The release program never reads them.

#include "shell/launch_options.hpp"

namespace calvedo {

LaunchOptions read_launch_options(const std::vector<std::string>& args) {
    LaunchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if (arg == "--connect-to" && has_value)
            options.setup.connect_to.push_back(args[++i]);
        else if (arg == "--cacert" && has_value)
            options.setup.ca_file = args[++i];
        else if (arg == "--keystore" && has_value)
            options.setup.memory_key_store = args[++i] == "memory";
        else if (arg == "--print-answers")
            options.print_answers = true;
        else if (arg == "--automation")
            options.automation = true;
        else if (arg == "--emit-event" && i + 2 < args.size()) {
            options.event = {args[i + 1], Json::parse(args[i + 2], nullptr, false)};
            i += 2;
        }
    }
    return options;
}

}  // namespace calvedo

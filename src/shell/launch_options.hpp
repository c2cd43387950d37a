#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/setup_app.hpp"
#include "base/json.hpp"

namespace calvedo {

// How this launch differs from a plain start. The release build has no settings of its own and ignores its
// arguments (a second launch hands them over unread); only a test build reads the settings below from them.
struct LaunchOptions {
    SetupOptions setup;       // a fake service's address and CA, a key store in memory
    bool automation = false;  // let WebDriver drive the window
    // Handed over by a later launch: the running instance sends this event to its page, as the back end
    // would. Lets tests reach the page's listeners without an update install.
    std::optional<std::pair<std::string, Json>> event;
    // Prints a line to standard output each time a command's answer goes back to the page, for the
    // start-up benchmark.
    bool print_answers = false;
};

LaunchOptions read_launch_options(const std::vector<std::string>& args);

}  // namespace calvedo

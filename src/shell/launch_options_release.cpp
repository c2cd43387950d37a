/*
 * Gives every launch the default options, whatever arguments it gets.
 */
#include "shell/launch_options.hpp"

namespace calvedo {

LaunchOptions read_launch_options(const std::vector<std::string>&) {
    return {};
}

}  // namespace calvedo

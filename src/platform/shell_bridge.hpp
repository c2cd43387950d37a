#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace calvedo {

// What the back end asks of the desktop shell that shows the page: events to the page, links opened in the
// user's browser, and the process-level actions. The window implements it; so does the command harness.
class ShellBridge {
  public:
    virtual ~ShellBridge() = default;
    virtual void emit_event(std::string_view name, const Json& payload) = 0;
    // Hands an address the program has already checked to the user's default handler; false when no handler
    // took it.
    virtual bool open_url(const std::string& url) = 0;
    // Ends the event loop, starts the program again and ends this process with code 0.
    virtual void restart() = 0;
    // Ends the process at once with the given code (after an update installer has been started).
    virtual void exit_process(int code) = 0;
};

}  // namespace calvedo

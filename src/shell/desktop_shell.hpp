#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/state/app.hpp"
#include "platform/shell_bridge.hpp"
#include "platform/single_instance.hpp"
#include "shell/app_context.hpp"
#include "shell/main_window.hpp"

namespace calvedo {

// The window's side of the back end's shell: events to the page, links to the desktop, restart and the end
// of the process. Every way out ends the process without tearing down App, whose command tasks may still
// run (a stalled download must not keep a windowless process alive); what must not be cut short, a change
// of tool files, is waited for through the operation lock first.
class DesktopShell final : public ShellBridge {
  public:
    struct Relaunch {
        std::string executable;  // resolved at start-up
        std::vector<std::string> args;
    };

    DesktopShell(const AppContext& context, Relaunch relaunch, std::unique_ptr<InstanceLock> lock);

    // Called once each exists; until then events are dropped and closing ends the process at once.
    void attach_window(MainWindow* window) { window_.store(window); }
    void attach_app(App* app) { app_.store(app); }

    void emit_event(std::string_view name, const Json& payload) override;
    bool open_url(const std::string& url) override;
    void restart() override;
    void exit_process(int code) override;

    // The window's close button: hides the window now and ends the process once no tool change is half done.
    void close_window();
    // A later launch handed over (from the lock's listener thread): the window comes to the front.
    void focus_main_window();

    // Ends the event loop; run() then gives up the lock and ends the process with this code.
    void quit(int code);
    int exit_code() const { return exit_code_.load(); }
    void release_instance_lock();

  private:
    // Blocks until no operation that changes tool files or the stored key runs, and keeps it so.
    void hold_operations();

    const AppContext& context_;
    Relaunch relaunch_;
    std::unique_ptr<InstanceLock> lock_;
    std::atomic<MainWindow*> window_{nullptr};
    std::atomic<App*> app_{nullptr};
    std::atomic<int> exit_code_{0};
    std::atomic<bool> closing_{false};
};

}  // namespace calvedo

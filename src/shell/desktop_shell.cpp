#include "shell/desktop_shell.hpp"

#include <gtk/gtk.h>

#include <thread>

#include "platform/process_start.hpp"
#include "platform/thread_start.hpp"
#include "platform/url_opener.hpp"
#include "shell/command_bridge.hpp"

namespace calvedo {

namespace {

// Runs `job` on the main loop.
void on_main_loop(std::function<void()> job) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

DesktopShell::DesktopShell(const AppContext& context, Relaunch relaunch, std::unique_ptr<InstanceLock> lock)
    : context_(context), relaunch_(std::move(relaunch)), lock_(std::move(lock)) {}

void DesktopShell::emit_event(std::string_view name, const Json& payload) {
    MainWindow* window = window_.load();
    if (window == nullptr || !may_listen_to_events(context_, window->label())) return;
    CommandBridge::emit(window->view(), name, payload);
}

bool DesktopShell::open_url(const std::string& url) {
    return open_with_default_handler(url);
}

void DesktopShell::hold_operations() {
    if (App* app = app_.load()) {
        // Never released: the process ends while holding it.
        app->op_lock.lock();
    }
}

void DesktopShell::restart() {
    hold_operations();
    // The new process must find the lock free, or it would hand itself over to this one and end.
    release_instance_lock();
    if (start_detached(relaunch_.executable, relaunch_.args)) {
        quit(0);
        return;
    }
    // Ending now would leave nothing running: stay, and take the lock back.
    if (lock_) lock_->retake();
    if (App* app = app_.load()) app->op_lock.unlock();
}

void DesktopShell::exit_process(int code) {
    release_instance_lock();
    std::fflush(nullptr);
    ::_exit(code);
}

void DesktopShell::close_window() {
    if (closing_.exchange(true)) return;
    if (MainWindow* window = window_.load()) window->hide();
    start_thread([this] {
        hold_operations();
        quit(0);
    }).detach();
}

void DesktopShell::focus_main_window() {
    on_main_loop([this] {
        if (MainWindow* window = window_.load(); window && window->label() == "main") window->focus();
    });
}

void DesktopShell::quit(int code) {
    exit_code_.store(code);
    on_main_loop([] { gtk_main_quit(); });
}

void DesktopShell::release_instance_lock() {
    if (lock_) lock_->release();
}

}  // namespace calvedo

#include "shell/run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "app/dispatch.hpp"
#include "app/setup_app.hpp"
#include "core/brand.hpp"
#include "core/diag/panic_hook.hpp"
#include "platform/process_control.hpp"
#include "platform/single_instance.hpp"
#include "platform/url_opener.hpp"
#include "shell/app_context.hpp"
#include "shell/command_bridge.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/launch_options.hpp"
#include "shell/main_window.hpp"
#include "shell/page_scheme.hpp"
#include "shell/preferred_languages.hpp"
#include "shell/shell_folders.hpp"

namespace calvedo {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    // Not exit(): App stays alive to the end, since command tasks may still be using it.
    ::_exit(code);
}

[[noreturn]] void fail_to_start(const std::string& error) {
    std::cerr << compiled_brand().name << " failed to start: " << error << "\n";
    end_process(1);
}

std::string working_folder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string display_failure() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
        return "cannot open the display: no display is set (DISPLAY, WAYLAND_DISPLAY)";
    return std::string("cannot open the display ") + (display ? display : wayland);
}

WebKitWebContext* make_web_context(const EnvMap& env, const AppContext& context, bool automation) {
    WebKitWebsiteDataManager* data = nullptr;
    if (auto folders = web_view_folders(env, context.package.identifier))
        data = webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                               "base-cache-directory", folders->cache.c_str(), nullptr);
    else
        data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page, one web process: the default already shares it; caching several documents only costs memory.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::vector<std::string> languages = preferred_languages(env);
    if (!languages.empty()) {
        std::vector<const gchar*> list;
        for (const std::string& language : languages)
            list.push_back(language.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(web_context, list.data());
    }
    serve_page_files(web_context, context);
    if (automation) webkit_web_context_set_automation_allowed(web_context, TRUE);
    return web_context;
}

// A test build driven by WebDriver: the driver's session gets the program's own window.
void hand_window_to_automation(WebKitWebContext* web_context, MainWindow& window, const AppContext& context) {
    struct Automation {
        MainWindow* window;
        const AppContext* context;
    };
    auto* state = new Automation{&window, &context};
    g_signal_connect_data(
        web_context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* automation = static_cast<Automation*>(data);
            WebKitApplicationInfo* info = webkit_application_info_new();
            webkit_application_info_set_name(info, automation->context->package.product_name.c_str());
            webkit_application_info_set_version(info, 1, 1, 0);
            webkit_automation_session_set_application_info(session, info);
            webkit_application_info_unref(info);
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                                 return static_cast<MainWindow*>(window)->view();
                             }),
                             automation->window);
        }),
        state, [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags(0));
}

Responder print_when_answered(Invocation& invocation) {
    return [respond = std::move(invocation.respond), command = invocation.command](bool ok, Json value) {
        respond(ok, std::move(value));
        const std::string line = Json::object({{"answered", command}, {"ok", ok}}).dump() + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

}  // namespace

void run(const std::vector<std::string>& args) {
    // Measured: with the GPU painting path on Mesa's software GL (Xvfb, remote sessions, machines without a
    // GPU driver) the view stops updating while a CSS animation runs, and the page's loading spinner is one.
    // One page of text and pictures paints quickly enough on the CPU everywhere. Set before any thread
    // starts, and inherited by the web view's processes; a user's own setting wins.
    // Without compositing the web process also keeps no GL compositor (measured: about 50 MiB less resident).
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    const EnvMap env = read_process_environment();
    const LaunchOptions options = read_launch_options(args);

    // The context is built before anything else and never changes; its own thread keeps whatever it needs
    // off the main thread's stack.
    std::optional<AppContext> context;
    if (!run_on_sized_thread("app-context", kContextStack, [&] { context = build_app_context(); }))
        panic("the thread that builds the application context could not be started");

    // The one-instance lock comes first: a later launch hands itself over and ends here, before any setup,
    // so it leaves neither a log line nor a window.
    std::atomic<DesktopShell*> shell_for_launches{nullptr};
    std::unique_ptr<InstanceLock> lock;
    if (auto folder = instance_lock_folder(env)) {
        auto claimed = claim_instance(*folder, context->package.identifier, {args, working_folder()},
                                      [&shell_for_launches](LaunchRequest request) {
                                          DesktopShell* shell = shell_for_launches.load();
                                          if (shell == nullptr) return;
                                          if (auto event = read_launch_options(request.args).event)
                                              shell->emit_event(event->first, event->second);
                                          shell->focus_main_window();
                                      });
        if (!claimed) fail_to_start(claimed.error());
        if (std::holds_alternative<HandedOver>(*claimed)) end_process(0);
        lock = std::move(std::get<FirstInstance>(*claimed).lock);
    }

    DesktopShell::Relaunch relaunch{running_executable_path().value_or("/proc/self/exe"), args};
    DesktopShell shell(*context, std::move(relaunch), std::move(lock));
    shell_for_launches.store(&shell);

    if (!gtk_init_check(nullptr, nullptr)) {
        shell.release_instance_lock();
        fail_to_start(display_failure());
    }

    WebKitWebContext* web_context = make_web_context(env, *context, options.automation);
    const WindowConfig& config = context->windows.front();
    MainWindow window(
        *context, config, web_context, {.automation = options.automation},
        [](const std::string& url) { open_with_default_handler(url); }, [&shell] { shell.close_window(); });
    if (options.automation) hand_window_to_automation(web_context, window, *context);

    std::unique_ptr<App> app;
    CommandBridge bridge(window.content_manager(), [&app, &options](Invocation invocation) {
        if (options.print_answers) invocation.respond = print_when_answered(invocation);
        return dispatch_command(*app, std::move(invocation));
    });
    shell.attach_window(&window);

    // The page starts loading in its own process while the back end is set up here; the page's first
    // calls are taken from the main loop, so they find App ready.
    window.open();
    SetupOptions setup = options.setup;
    setup.updater = context->updater;
    auto built = setup_app(env, shell, setup);
    if (!built) {
        shell.release_instance_lock();
        fail_to_start(built.error());
    }
    app = std::move(*built);
    shell.attach_app(app.get());

    gtk_main();

    shell.release_instance_lock();
    end_process(shell.exit_code());
}

}  // namespace calvedo

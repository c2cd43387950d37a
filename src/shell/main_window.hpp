#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/app_context.hpp"

namespace calvedo {

// The program's window: the web view showing the page, locked to the page's origin. Links the page asks to
// open elsewhere go to `open_elsewhere`; closing the window calls `on_close` instead of destroying it.
class MainWindow {
  public:
    struct Options {
        bool automation = false;  // a test build driven by WebDriver
    };

    MainWindow(const AppContext& context, const WindowConfig& config, WebKitWebContext* web_context,
               Options options, std::function<void(const std::string&)> open_elsewhere,
               std::function<void()> on_close);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::string& label() const { return label_; }
    WebKitWebView* view() const { return view_; }
    WebKitUserContentManager* content_manager() const { return content_manager_; }

    // Starts loading the page and shows the window.
    void open();
    void hide();
    // Un-minimises the window and gives it the keyboard focus; a hidden window stays hidden.
    void focus();

  private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

    std::string label_;
    std::string page_url_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_manager_ = nullptr;
    std::function<void(const std::string&)> open_elsewhere_;
    std::function<void()> on_close_;
};

}  // namespace calvedo

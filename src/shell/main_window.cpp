/*
 * Builds a GTK window around one web view and decides what may happen in it. The constructor sets
 * up the content manager, the view and the window, and open() then loads the page and shows them.
 * A navigation goes through on_decide_policy, which turns WebKit's request into a
 * NavigationRequest and carries out the verdict of judge_navigation. The signal handlers hold a
 * bare pointer to the MainWindow, so the destructor disconnects them before it lets go of the
 * widgets.
 */
#include "shell/main_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/context_menus.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_theme.hpp"

namespace calvedo {

namespace {

// A page file that is missing, fails to decompress or is no readable image gives null, and the
// window then simply gets no icon. Otherwise the caller owns the returned reference.
GdkPixbuf* icon_from_page(const AppContext& context) {
    const PageFile* file = find_page_file(context.files, context.icon_file);
    if (!file) return nullptr;
    auto bytes = decompress_page_file(*file);
    if (!bytes) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader keeps ownership of the pixbuf it hands out; without this extra reference the
        // icon would be freed together with the loader below.
        if (icon) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace

MainWindow::MainWindow(const AppContext& context, const WindowConfig& config, WebKitWebContext* web_context,
                       Options options, std::function<void(const std::string&)> open_elsewhere,
                       std::function<void()> on_close)
    : label_(config.label),
      page_url_(std::string(kPageOrigin) + "/" + config.page),
      open_elsewhere_(std::move(open_elsewhere)),
      on_close_(std::move(on_close)) {
    content_manager_ = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, options.automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.automation);
    // The web context, the content manager and the automation flag can only be given while the
    // view is being constructed, so they are passed as properties here instead of being set
    // afterwards.
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content_manager_,
        "settings", settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    // A new widget starts with a floating reference. Sinking it makes it this object's own, so the
    // window takes a second one when the view is added to it.
    g_object_ref_sink(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    keep_context_menus_to_text_fields(view_, options.automation);
    follow_page_look(view_);
    // No new views, whatever asks for one.
    g_signal_connect(
        view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
        nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // Only the minimum size is flagged as valid, so GTK ignores the other, zeroed fields of the
    // geometry.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (config.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (GdkPixbuf* icon = icon_from_page(context)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

MainWindow::~MainWindow() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    // Destroying the window drops GTK's own reference and takes the view out of it. The references
    // taken in the constructor keep both pointers valid until they are released below.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(view_);
    g_object_unref(content_manager_);
}

void MainWindow::open() {
    webkit_web_view_load_uri(view_, page_url_.c_str());
    gtk_widget_show_all(window_);
}

void MainWindow::hide() {
    gtk_widget_hide(window_);
}

void MainWindow::focus() {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_deiconify(window);
    // Presenting a window also shows it, so without this return a window hidden for closing would
    // reappear.
    if (!gtk_widget_get_visible(window_)) return;
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // Window managers that prevent focus stealing ignore an activation without a time; the request comes
    // from another launch, which is as good as a user's action.
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
#endif
    gtk_window_present_with_time(window, timestamp);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // Nothing is downloaded: a response the view cannot show is dropped.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The two remaining decision types, a navigation and a new window, both carry a navigation
    // decision, so this cast holds for either.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationRequest asked;
    // A request without an address becomes empty text, which has no scheme and lies on no origin,
    // so it ends up refused.
    asked.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    asked.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Both conditions count: a link navigation that no user gesture started is not treated as a
    // click, and so cannot reach the desktop's handler.
    asked.link_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    asked.ctrl_or_shift =
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    switch (judge_navigation(asked, kPageOrigin)) {
        case NavigationVerdict::load:
            webkit_policy_decision_use(decision);
            break;
        case NavigationVerdict::open_elsewhere:
            webkit_policy_decision_ignore(decision);
            self->open_elsewhere_(asked.url);
            break;
        case NavigationVerdict::refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->on_close_();
    // TRUE stops GTK's default handling, which would destroy the window.
    return TRUE;
}

}  // namespace calvedo

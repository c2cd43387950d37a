#include "shell/page_theme.hpp"

#include <cstdint>

namespace calvedo {

namespace {

// The dark variant in force, or null. Owned by GTK.
struct PageLook {
    GtkStyleProvider* dark = nullptr;
};

// Whether the view shows a dark page: the colour of one point near its top left corner, drawn off screen.
bool page_is_dark(GtkWidget* view) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -4, -4);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    const double red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue < 128;
}

GtkStyleProvider* dark_variant_of_theme(GtkWidget* widget) {
    gchar* name = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-theme-name", &name, nullptr);
    // A theme without a dark variant gives itself: the parts then stay as the theme draws them.
    GtkCssProvider* variant = gtk_css_provider_get_named(name != nullptr ? name : "Adwaita", "dark");
    g_free(name);
    return GTK_STYLE_PROVIDER(variant);
}

void match_page(GtkWidget* view, PageLook& look) {
    const bool dark = page_is_dark(view);
    if (dark == (look.dark != nullptr)) return;
    GdkScreen* screen = gtk_widget_get_screen(view);
    if (dark) {
        look.dark = dark_variant_of_theme(view);
        // Just above the theme, which GTK loads at the settings' priority; the program's and the user's own
        // style sheets still win over it.
        gtk_style_context_add_provider_for_screen(screen, look.dark,
                                                  GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1);
    } else {
        gtk_style_context_remove_provider_for_screen(screen, look.dark);
        look.dark = nullptr;
    }
}

// Both run before GTK makes the list or the menu, and leave showing it to the view.
gboolean on_options_list(WebKitWebView* view, WebKitOptionMenu*, GdkEvent*, GdkRectangle*, gpointer look) {
    match_page(GTK_WIDGET(view), *static_cast<PageLook*>(look));
    return FALSE;
}

gboolean on_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer look) {
    match_page(GTK_WIDGET(view), *static_cast<PageLook*>(look));
    return FALSE;
}

}  // namespace

void follow_page_look(WebKitWebView* view) {
    auto* look = new PageLook{};
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_options_list), look);
    g_signal_connect_data(
        view, "context-menu", G_CALLBACK(on_menu), look,
        [](gpointer data, GClosure*) { delete static_cast<PageLook*>(data); }, GConnectFlags(0));
}

}  // namespace calvedo

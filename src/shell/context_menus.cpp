#include "shell/context_menus.hpp"

namespace calvedo {

namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer inspector) {
    if (webkit_hit_test_result_context_is_editable(hit)) return FALSE;
    if (inspector == nullptr) return TRUE;
    // Everything but Inspect Element goes; removing an item frees it, so the list is walked from a copy.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* at = items; at != nullptr; at = at->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(at->data);
        if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void keep_context_menus_to_text_fields(WebKitWebView* view, bool inspector) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu),
                     inspector ? GINT_TO_POINTER(1) : nullptr);
}

}  // namespace calvedo

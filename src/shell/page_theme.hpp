#pragma once

#include <webkit2/webkit2.h>

namespace calvedo {

// The window's own parts (the list a select opens, a text field's menu) are drawn by GTK in the GTK theme,
// not by the page. They follow the page's look: when one is about to open and the page is dark where the
// window begins (its bar, or its background on the welcome screen; dimmed under a dialog's backdrop), the
// GTK theme's dark variant is laid over the theme, else taken off again.
//
// The page's look is read from what the view shows. The page's declared theme colour ("theme-color") would
// say it, but WebKit passes that on only in its compositing mode, which this program leaves off (run.cpp).
// Nor through GTK's dark preference (gtk-application-prefer-dark-theme): WebKit reads that preference as
// the system's colour scheme, so a page set to follow the system would stay dark after the user chose
// dark once and went back to the system's light.
void follow_page_look(WebKitWebView* view);

}  // namespace calvedo

#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "app/dispatch.hpp"
#include "base/json.hpp"

namespace calvedo {

// The page's end of the command bridge: the bridge script in the top frame of every page the view loads,
// and the message handler that turns each of its calls into an Invocation. The answer may come from any
// thread; it is carried to the main loop and settles the page's promise exactly once.
class CommandBridge {
  public:
    // Takes an invocation on the main thread; false for a name that is no command (the bridge then rejects
    // the call with the dispatcher's not-found text).
    using Dispatch = std::function<bool(Invocation)>;

    CommandBridge(WebKitUserContentManager* manager, Dispatch dispatch);
    ~CommandBridge();
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    // Hands an event to the page's listeners; callable from any thread.
    static void emit(WebKitWebView* view, std::string_view name, const Json& payload);

  private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    WebKitUserContentManager* manager_;
    Dispatch dispatch_;
    gulong handler_id_ = 0;
};

}  // namespace calvedo

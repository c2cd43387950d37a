/*
 * Connects the page's script to the program's commands through the web view's message handler. The
 * constructor injects the bridge script and registers the handler; a message then arrives in
 * on_message, is parsed into a call and goes to the dispatch function with a respond callback. The
 * answer may come later and from another thread: a shared PendingReply lets the first one through
 * and hands it to the page on the main loop. Events go the other way, with emit scheduling a
 * script call that reaches the page's listeners.
 */
#include "shell/command_bridge.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "shell/bridge_protocol.hpp"

namespace calvedo {

namespace {

// One call's way back to the page. Replies must be made on the main loop, while answers come from command
// tasks on other threads.
class PendingReply {
  public:
    // Takes its own references, since the answer may come long after on_message has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        // A call that is never answered (restart) keeps its promise open, as the page expects of restart;
        // dropping the reply would reject it instead. The reply is kept for the rest of the process.
        if (!answered_.load()) return;
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Settles the call; any later answer is ignored.
    static void settle(const std::shared_ptr<PendingReply>& self, bool ok, const Json& value) {
        // The exchange tests and sets in one step, so of two threads answering together just one
        // goes on.
        if (self->answered_.exchange(true)) return;
        // The job shares ownership of the pending reply, which keeps it alive until the main loop
        // has used it even if the respond callback is gone by then. The value is turned into text
        // here, so the job does not refer to the caller's Json.
        auto* job =
            new std::pair<std::shared_ptr<PendingReply>, std::string>(self, encode_bridge_reply(ok, value));
        // A null context means the default one. Called on the thread that owns it, this runs the
        // function at once; from other threads it is queued.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<std::pair<std::shared_ptr<PendingReply>, std::string>*>(data);
                PendingReply& pending = *job->first;
                JSCValue* text = jsc_value_new_string(pending.context_, job->second.c_str());
                webkit_script_message_reply_return_value(pending.reply_, text);
                g_object_unref(text);
                return G_SOURCE_REMOVE;
            },
            job,
            [](gpointer data) {
                // Runs after the reply has been returned. If this was the last owner, the
                // destructor finds answered_ set and releases both references.
                delete static_cast<std::pair<std::shared_ptr<PendingReply>, std::string>*>(data);
            });
    }

  private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

}  // namespace

CommandBridge::CommandBridge(WebKitUserContentManager* manager, Dispatch dispatch)
    : manager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager))), dispatch_(std::move(dispatch)) {
    const std::string script(bridge_script());
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, user_script);
    webkit_user_script_unref(user_script);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver. The signal holds a bare pointer to this object, which must stay at its address
    // until the destructor disconnects it.
    handler_id_ = g_signal_connect(manager_, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandlerName,
                                                                           nullptr);
}

CommandBridge::~CommandBridge() {
    webkit_user_content_manager_unregister_script_message_handler(manager_, kBridgeHandlerName);
    g_signal_handler_disconnect(manager_, handler_id_);
    g_object_unref(manager_);
}

gboolean CommandBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<CommandBridge*>(data);
    // Made before the message is read, so that an unreadable one can be rejected too.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    std::optional<BridgeCall> call;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        call = read_bridge_message(text);
        g_free(text);
    }
    if (!call) {
        PendingReply::settle(pending, false, Json("the bridge message is not a command call"));
        return TRUE;
    }
    Invocation invocation;
    invocation.command = std::move(call->command);
    invocation.args = std::move(call->args);
    // Captures the pending reply and not the bridge, so a late answer does not depend on the
    // bridge still existing.
    invocation.respond = [pending](bool ok, Json answer) { PendingReply::settle(pending, ok, answer); };
    // Copied because the invocation is moved away before the name is needed for the error text.
    const std::string name = invocation.command;
    if (!self->dispatch_(std::move(invocation)))
        PendingReply::settle(pending, false, Json(unknown_command_text(name)));
    // TRUE tells WebKit that the reply is taken care of, now or later.
    return TRUE;
}

void CommandBridge::emit(WebKitWebView* view, std::string_view name, const Json& payload) {
    struct Event {
        WebKitWebView* view;
        std::string name;
        std::string payload;
    };
    // The reference on the view and the copied texts let the caller drop its own before the event
    // is delivered.
    auto* event =
        new Event{WEBKIT_WEB_VIEW(g_object_ref(view)), std::string(name), encode_event_payload(payload)};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* event = static_cast<Event*>(data);
            // Script arguments are strings of a variant, which must be valid UTF-8; the payload's text
            // already is (its serialiser replaces what is not).
            if (!g_utf8_validate(event->name.c_str(), -1, nullptr)) return G_SOURCE_REMOVE;
            GVariantBuilder arguments;
            g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event->name.c_str()));
            g_variant_builder_add(&arguments, "{sv}", "payload",
                                  g_variant_new_string(event->payload.c_str()));
            const std::string body(event_delivery_function());
            // The dictionary's keys become the script's variables event and payload. No callback
            // is given, so the outcome of the delivery is not reported.
            webkit_web_view_call_async_javascript_function(event->view, body.c_str(), -1,
                                                           g_variant_builder_end(&arguments), nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        event,
        [](gpointer data) {
            auto* event = static_cast<Event*>(data);
            g_object_unref(event->view);
            delete event;
        });
}

}  // namespace calvedo

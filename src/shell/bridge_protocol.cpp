#include "shell/bridge_protocol.hpp"

#include "core/json_reader.hpp"

namespace calvedo {

namespace {

// The message handler is captured before the page's script runs, so nothing the page defines later can
// stand in for it. Answers come back as JSON text with the outcome beside the value, because the page must
// receive a rejection value exactly as the back end gave it (a Problem object or a text), which the message
// handler's own error replies cannot carry.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.calvedo;
  if (!handler || window.__calvedo) return;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  const settle = (reply) => {
    const answer = JSON.parse(reply);
    if (answer.ok) return answer.value;
    throw answer.value;
  };
  const invoke = (command, args = {}) => {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = JSON.stringify(bytes ? { command: String(command), bytes: true } : { command: String(command), args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(settle);
  };
  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== "function") return Promise.reject("the event handler must be a function");
    const entry = { handler };
    const list = listeners.get(name) || [];
    list.push(entry);
    listeners.set(name, list);
    return Promise.resolve(() => {
      const current = listeners.get(name) || [];
      const at = current.indexOf(entry);
      if (at >= 0) current.splice(at, 1);
    });
  };
  const deliver = (event, payload) => {
    const value = JSON.parse(payload);
    for (const entry of [...(listeners.get(event) || [])]) {
      try {
        entry.handler(value);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  };
  const fixed = (value) => ({ value, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__calvedo", fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, "__calvedo_deliver", fixed(deliver));
})();
)JS";

constexpr std::string_view kEventDelivery =
    "const deliver = window.__calvedo_deliver; if (deliver) deliver(event, payload);";

}  // namespace

std::string_view bridge_script() {
    return kBridgeScript;
}

std::string_view event_delivery_function() {
    return kEventDelivery;
}

std::optional<BridgeCall> read_bridge_message(std::string_view text) {
    auto read = read_json(text);
    if (!read || !read->is_object()) return std::nullopt;
    Json& message = *read;
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return std::nullopt;
    BridgeCall call;
    call.command = command->get<std::string>();
    if (auto bytes = message.find("bytes"); bytes != message.end() && *bytes == true) {
        call.args.bytes_payload = true;
    } else if (auto args = message.find("args"); args != message.end()) {
        call.args.object = std::move(*args);
    }
    return call;
}

std::string encode_bridge_reply(bool ok, const Json& value) {
    Json reply = Json::object();
    reply["ok"] = ok;
    reply["value"] = value;
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_event_payload(const Json& payload) {
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace calvedo

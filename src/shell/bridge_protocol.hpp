#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "base/json.hpp"

namespace calvedo {

// The name of the web view's message handler the bridge script posts to.
inline constexpr const char* kBridgeHandlerName = "calvedo";

// The script the shell runs in the page's top frame before the page's own: it defines
// window.__calvedo.invoke(command, args) and window.__calvedo.listen(event, handler).
std::string_view bridge_script();

// The script function that hands one back-end event to the page's listeners; it receives the event's name
// and its payload's JSON text as the arguments `event` and `payload`, never spliced into its source.
std::string_view event_delivery_function();

struct BridgeCall {
    std::string command;
    CommandArgs args;
};

// Reads one message of the bridge script: {"command": name, "args": {...}} or {"command": name,
// "bytes": true}. None for anything else.
std::optional<BridgeCall> read_bridge_message(std::string_view text);

// The reply text that settles the page's promise: resolved with `value` when ok, else rejected with it. Text
// that is not valid UTF-8 is replaced, never refused, so that every call is answered.
std::string encode_bridge_reply(bool ok, const Json& value);

// A payload as the JSON text the event delivery function parses.
std::string encode_event_payload(const Json& payload);

}  // namespace calvedo

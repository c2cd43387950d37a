#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/api/http_client.hpp"
#include "core/keys/fail_kind.hpp"

namespace calvedo {

struct App;

// The request shape of a connection test: the format the tool itself speaks to the service.
enum class ProbeProtocol { gemini, messages, responses, chat };

std::string_view probe_protocol_word(ProbeProtocol probe);

// The shape a tool would use for a model: Gemini models and Gemini CLI speak Gemini, the Claude tools speak
// Messages, Codex and GPT models speak Responses, other Claude models Messages, everything else Chat.
ProbeProtocol choose_probe(std::string_view tool, std::string_view model);

// Method-less request parts: the path below the origin and the compact JSON body.
struct ProbeRequest {
    std::string path;
    std::string body;
};

ProbeRequest probe_request(ProbeProtocol probe, std::string_view model);

// The model as one path segment: every byte but the unreserved ones percent-encoded, so that no model text
// can leave the segment (a "/", "..", "?" or "#" in a model id would otherwise move the request, key
// included, elsewhere on the service).
std::string path_segment(std::string_view text);

// Whether an answer shows the model replied: nothing when it did, else the class of the failure.
std::expected<void, FailKind> classify_probe_answer(const HttpResult& answer);

// Sends one short prompt through the service the way the tool would, with the key as bearer.
std::expected<void, FailKind> send_probe(const App& app, const std::string& key, std::string_view tool,
                                         std::string_view model);

}  // namespace calvedo

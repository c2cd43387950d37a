/*
 * Tests whether a key and a model work by sending one tiny prompt and judging the answer. The tool
 * and model select a request format, the format decides the path and JSON body, and the HTTP
 * result is reduced to success or a failure class. Only the last step of that chain touches the
 * network; the others work purely on their arguments, so each can be used alone.
 */
#include "core/api/connection_probe.hpp"

#include <array>

#include "base/json.hpp"
#include "core/json_reader.hpp"
#include "core/keys/key_rules.hpp"
#include "core/state/app.hpp"
#include "core/tools/model_family.hpp"

namespace calvedo {

namespace {

constexpr const char* kPrompt = "Reply with exactly: ok";
// Limits the whole exchange, the model's thinking time included; it converts to 90000 ms in the
// request.
constexpr std::chrono::seconds kProbeTimeout{90};

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

Json user_message() {
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = kPrompt;
    return Json::array({message});
}

}  // namespace

std::string_view probe_protocol_word(ProbeProtocol probe) {
    switch (probe) {
        case ProbeProtocol::gemini:
            return "gemini";
        case ProbeProtocol::messages:
            return "messages";
        case ProbeProtocol::responses:
            return "responses";
        case ProbeProtocol::chat:
            return "chat";
    }
    // Reached only by a value outside the enumeration, since the switch covers each enumerator.
    return "chat";
}

ProbeProtocol choose_probe(std::string_view tool, std::string_view model) {
    const auto family = model_family(model);
    // The order of these tests decides mixed cases. A Gemini model wins over the tool, so "cc"
    // with one is probed as gemini; after that the tool wins over the model, so "cc" with a GPT
    // model gives messages and "cx" with a Claude model gives responses.
    if (family == ModelFamily::gemini || tool == "gm") return ProbeProtocol::gemini;
    if (tool == "cc" || tool == "cd") return ProbeProtocol::messages;
    if (tool == "cx" || family == ModelFamily::gpt) return ProbeProtocol::responses;
    if (family == ModelFamily::claude) return ProbeProtocol::messages;
    return ProbeProtocol::chat;
}

std::string path_segment(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned: as a negative char, one above 0x7F would index kHex out of range.
    // "/" is 0x2F, so "a/b" becomes "a%2Fb".
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

ProbeRequest probe_request(ProbeProtocol probe, std::string_view model) {
    Json body = Json::object();
    std::string path;
    switch (probe) {
        case ProbeProtocol::gemini: {
            // The one format that names the model in the path instead of the body, hence the
            // encoding.
            path = "/v1beta/models/" + path_segment(model) + ":generateContent";
            Json part = Json::object();
            part["text"] = kPrompt;
            Json content = Json::object();
            content["role"] = "user";
            content["parts"] = Json::array({part});
            body["contents"] = Json::array({content});
            break;
        }
        case ProbeProtocol::messages:
            path = "/v1/messages";
            body["model"] = std::string(model);
            body["max_tokens"] = 32;
            body["messages"] = user_message();
            break;
        case ProbeProtocol::responses:
            path = "/v1/responses";
            body["model"] = std::string(model);
            body["input"] = kPrompt;
            break;
        case ProbeProtocol::chat:
            path = "/v1/chat/completions";
            body["model"] = std::string(model);
            body["max_tokens"] = 32;
            body["messages"] = user_message();
            break;
    }
    // The replace handler turns ill-formed UTF-8 in the model name into U+FFFD; the default
    // handler would throw.
    return {std::move(path), body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

std::expected<void, FailKind> classify_probe_answer(const HttpResult& answer) {
    // The kind of transport failure is not kept: a TLS error or an oversized body also counts as
    // net.
    if (!answer) return std::unexpected(FailKind::net);
    // A redirect that the client did not follow lands here too, as its status is above 299.
    if (answer->status < 200 || answer->status > 299)
        return std::unexpected(classify_failure(answer->status, answer->body));
    const auto read = read_json(answer->body);
    // A success status alone proves nothing: a web page sent with status 200 ends here.
    if (!read || !read->is_object()) return std::unexpected(FailKind::busy);
    const Json& value = *read;
    // Each request format answers in its own member; any one holding something is a reply. Its text is not
    // judged: a model that answers at all proves the key and the route.
    for (const char* member : {"content", "output", "choices", "candidates"}) {
        // {"choices":[]} and {"content":"ok"} both fail this test, the first for being empty, the
        // second for not being an array.
        auto found = value.find(member);
        if (found != value.end() && found->is_array() && !found->empty()) return {};
    }
    return std::unexpected(FailKind::busy);
}

std::expected<void, FailKind> send_probe(const App& app, const std::string& key, std::string_view tool,
                                         std::string_view model) {
    const ProbeRequest probe = probe_request(choose_probe(tool, model), model);
    // The initialisers follow the field order of HttpRequest, so reordering that struct breaks
    // this call. The fields left out keep their defaults: a 4 MiB body limit and no stall limit.
    // The same headers go out whichever format was chosen.
    HttpRequest request{"POST",
                        app.origin + probe.path,
                        {{"Authorization", "Bearer " + key},
                         {"anthropic-version", "2023-06-01"},
                         {"Content-Type", "application/json"}},
                        probe.body,
                        kProbeTimeout};
    return classify_probe_answer(app.http->send(request));
}

}  // namespace calvedo

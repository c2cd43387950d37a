#include "shell/page_scheme.hpp"

#include <libsoup/soup.h>

#include "shell/bridge_protocol.hpp"
#include "shell/navigation_rules.hpp"
#include "shell/security_policy.hpp"

namespace calvedo {

namespace {

struct SchemeState {
    const AppContext* context;
    std::string bridge_digest;
};

void answer(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
            std::string body, const std::string& policy) {
    GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    const std::string type(content_type);
    // The content type goes in the headers only: the response's own setting and a header would be joined
    // into one type that matches nothing, and strict checks then refuse the script and the stylesheet.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* state = static_cast<const SchemeState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const PageFile* file = (uri != nullptr && path != nullptr && on_origin(uri, kPageOrigin))
                               ? find_page_file(state->context->files, path)
                               : nullptr;
    std::optional<std::string> body = file ? decompress_page_file(*file) : std::nullopt;
    if (!body) {
        answer(request, 404, "Not Found", "text/plain; charset=utf-8", {}, {});
        return;
    }
    const std::string_view type = page_content_type(file->path);
    std::string policy;
    if (type.starts_with("text/html"))
        policy =
            complete_security_policy(state->context->security_policy, fresh_nonce(), state->bridge_digest);
    answer(request, 200, "OK", type, std::move(*body), policy);
}

}  // namespace

void serve_page_files(WebKitWebContext* web_context, const AppContext& context) {
    auto* state = new SchemeState{&context, script_digest(bridge_script())};
    webkit_web_context_register_uri_scheme(web_context, kPageScheme, on_page_request, state,
                                           [](gpointer data) { delete static_cast<SchemeState*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    // The page's build marks its script and stylesheet crossorigin; without this their requests to the
    // page's own origin count as cross-origin ones on a scheme that has no CORS, and the stylesheet is
    // dropped.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace calvedo

/*
 * Performs HTTP requests through libcurl, one blocking transfer per call. Each call builds a fresh
 * handle from the client's settings and the request, then runs it; during the run, callbacks
 * collect or forward the body and may stop the transfer. They note their reason in a Transfer
 * record, which is read afterwards with libcurl's result code to name the failure. A client can
 * only be obtained through the factory, which guarantees that libcurl's global initialisation
 * precedes the first request.
 */
#include "core/api/http_client.hpp"

#include <curl/curl.h>

namespace calvedo {

namespace {

// The static runs the initialisation once, even when several threads arrive together, and
// remembers the outcome: a failure is not retried.
bool curl_ready() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Why a callback stopped a transfer; libcurl itself only sees a write error or an abort.
enum class StopReason { none, too_large, sink, stalled };

// The state of one call, shared between send_streaming and its callbacks. It lives on that
// function's stack, and the callbacks run inside curl_easy_perform on the same thread, so it needs
// no lock.
struct Transfer {
    CURL* handle = nullptr;
    const HttpChunkSink* sink = nullptr;
    std::uint64_t max_body = 0;
    // Counts the bytes handed to a sink as well as those kept in `body`.
    std::uint64_t received = 0;
    std::string body;  // everything when there is no sink, otherwise the body of a non-2xx answer
    StopReason stopped = StopReason::none;
    std::chrono::seconds stall_limit{0};
    // Set when the record is made, so connecting and waiting for the first byte count towards the
    // stall limit as well.
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_received = 0;
};

// Zero as long as no status line has arrived; failure_kind relies on that.
long response_status(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning any count other than the one received makes libcurl end the transfer with
// CURLE_WRITE_ERROR, so each `return 0` below is a stop whose reason must be recorded first.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    transfer->received += n;
    // Catches bodies whose length was not declared. The chunk that crosses the limit is dropped
    // whole: with a limit of 10, two chunks of 6 bytes stop at the second, while exactly 10 bytes
    // pass.
    if (transfer->received > transfer->max_body) {
        transfer->stopped = StopReason::too_large;
        return 0;
    }
    const long status = response_status(transfer->handle);
    if (transfer->sink == nullptr || status < 200 || status > 299) {
        transfer->body.append(data, n);
        return n;
    }
    // libcurl reports -1 for an undeclared length, which leaves `total` empty; a declared zero
    // stays a real value.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    if ((*transfer->sink)(std::string_view(data, n), total)) return n;
    transfer->stopped = StopReason::sink;
    return 0;
}

// libcurl's own low-speed limit averages over several seconds, so a transfer that stalls after a burst
// would run on for that much longer than the limit; this watches the last arrival itself.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // `received` is a running total, so any change means that bytes came in since the last call.
    if (received != transfer->last_received) {
        transfer->last_received = received;
        transfer->last_progress = now;
        return 0;
    }
    // libcurl calls this about once a second even when nothing moves. With a limit of 30 s,
    // silence of 29 s goes on and silence of 30 s stops.
    if (now - transfer->last_progress < transfer->stall_limit) return 0;
    transfer->stopped = StopReason::stalled;
    // A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    return 1;
}

// Most codes translate directly. A write error, a callback abort and a broken exchange are
// ambiguous by themselves and are settled by what the transfer recorded.
HttpFailureKind failure_kind(CURLcode code, const Transfer& transfer) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailureKind::timeout;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PROXY:
            return HttpFailureKind::connect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return HttpFailureKind::tls;
        // Comes from the check of the declared length; an undeclared one is caught in on_body and
        // arrives as a write error. Both end as the same kind.
        case CURLE_FILESIZE_EXCEEDED:
            return HttpFailureKind::too_large;
        case CURLE_WRITE_ERROR:
            if (transfer.stopped == StopReason::too_large) return HttpFailureKind::too_large;
            if (transfer.stopped == StopReason::sink) return HttpFailureKind::aborted;
            return HttpFailureKind::other;
        case CURLE_ABORTED_BY_CALLBACK:
            return transfer.stopped == StopReason::stalled ? HttpFailureKind::timeout
                                                           : HttpFailureKind::other;
        // A scheme outside the permitted list ends here, such as an http address when the client
        // is https_only.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpFailureKind::refused;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            // Once a status line has arrived the answer exists and only its body is missing.
            return response_status(transfer.handle) != 0 ? HttpFailureKind::body : HttpFailureKind::broken;
        default:
            return HttpFailureKind::other;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Frees the whole list from its head, so the owner must always hold the first node.
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool is_network_failure(const HttpFailure& failure) {
    return failure.kind == HttpFailureKind::connect || failure.kind == HttpFailureKind::timeout;
}

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    if (!curl_ready()) return std::unexpected(std::string("the HTTP library could not be initialised"));
    // A trial handle, released on return, so that a library unable to make one is reported here
    // and not at the first request.
    std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
    if (!probe) return std::unexpected(std::string("the HTTP library could not make a transfer"));
    // std::make_shared cannot reach the private constructor.
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings)));
}

HttpResult HttpClient::send(const HttpRequest& request) const {
    // The null pointer becomes an empty sink, which makes on_body keep a 2xx body too.
    return send_streaming(request, nullptr);
}

HttpResult HttpClient::send_streaming(const HttpRequest& request, const HttpChunkSink& sink) const {
    // Concurrent calls share only the settings, which they just read. Connections are not reused
    // from one call to the next, since they go with the handle.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpFailure{HttpFailureKind::other, "no transfer handle"});
    CURL* c = curl.get();
    Transfer transfer;
    transfer.handle = c;
    transfer.max_body = request.max_body;
    // An empty function is left as a null pointer, the form on_body tests for.
    if (sink) transfer.sink = &sink;

    // Settings beyond the library's defaults, each for a reason: the protocol and the redirect rule are
    // the client's contract; NOSIGNAL because transfers run on many threads at once and libcurl's
    // signal-based name-lookup time-out is not thread-safe; the protocol list keeps libcurl's other
    // protocols (file, ftp, …) out of reach of any address.
    const char* protocols = settings_.https_only ? "https" : "https,http";
    // libcurl copies string options such as this one, so the text need not outlive the call.
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    if (settings_.max_redirects > 0) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings_.max_redirects);
        // Redirect targets get the same scheme list, so an https_only client cannot be led to
        // http.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    } else {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
    if (!settings_.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    if (settings_.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings_.connect_timeout.count() * 1000));
    if (request.timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.stall_limit.count() > 0) {
        transfer.stall_limit = request.stall_limit;
        // Progress calls are off by default; without this line on_progress would not run and the
        // stall limit would have no effect.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    }

    // libcurl keeps only the pointer to this list and to the header list below, so both must live
    // until the transfer is over.
    std::unique_ptr<curl_slist, SlistDeleter> connect_to;
    // Appending returns the list's head, so ownership is released for the call and taken back with
    // the result.
    for (const auto& entry : settings_.connect_to)
        connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
    if (!settings_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // A GET goes out without the request's body; any other method sends it, even when empty.
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // For other methods the body option below makes the request a POST inside libcurl, and the
        // custom name replaces just the method word.
        if (request.method == "POST")
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        // The explicit size lets a body contain zero bytes; otherwise libcurl would measure it as
        // a C string.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Unlike the string options, the body is not copied; it stays valid because `request`
        // outlives the transfer.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode rc = curl_easy_perform(c);
    // An HTTP error status is not a failure at this level: a 404 gives CURLE_OK and returns as a
    // response with its body.
    if (rc != CURLE_OK)
        return std::unexpected(HttpFailure{failure_kind(rc, transfer), curl_easy_strerror(rc)});
    return HttpResponse{static_cast<std::uint16_t>(response_status(c)), std::move(transfer.body)};
}

}  // namespace calvedo

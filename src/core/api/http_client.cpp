#include "core/api/http_client.hpp"

#include <optional>

#include <curl/curl.h>

namespace calvedo {

namespace {

bool curl_ready() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct Transfer {
    std::string body;
    const HttpChunkSink* sink = nullptr;
    CURL* handle = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (transfer->sink == nullptr) {
        transfer->body.append(data, n);
        return n;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    return (*transfer->sink)(std::string_view(data, n), total) ? n : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::expected<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    if (!curl_ready()) return std::unexpected(std::string("the HTTP library could not be initialised"));
    std::unique_ptr<CURL, CurlDeleter> probe(curl_easy_init());
    if (!probe) return std::unexpected(std::string("the HTTP library could not make a transfer"));
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings)));
}

HttpResult HttpClient::send(const HttpRequest& request) const {
    return send_streaming(request, nullptr);
}

HttpResult HttpClient::send_streaming(const HttpRequest& request, const HttpChunkSink& sink) const {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpFailure{"no transfer handle", false});
    CURL* c = curl.get();
    Transfer transfer;
    transfer.handle = c;
    if (sink) transfer.sink = &sink;

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Let libcurl decode whatever encodings it supports; the service may compress its answers.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (!settings_.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    if (settings_.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings_.connect_timeout.count() * 1000));
    if (request.timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));

    std::unique_ptr<curl_slist, SlistDeleter> connect_to;
    for (const auto& entry : settings_.connect_to)
        connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
    if (!settings_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.ca_file.c_str());

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    // libcurl adds "Expect: 100-continue" to larger bodies; the service does not need the extra round trip.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST")
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        return std::unexpected(HttpFailure{curl_easy_strerror(rc), rc == CURLE_OPERATION_TIMEDOUT});
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(transfer.body)};
}

}  // namespace calvedo

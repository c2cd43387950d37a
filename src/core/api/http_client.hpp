#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calvedo {

// The service's JSON answers, the rules document and the update manifest are all far below this.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 4 * 1024 * 1024;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange; zero means no limit (only the client's connect time-out applies).
    std::chrono::milliseconds timeout{0};
    // An answer body longer than this fails as too_large; a declared length above it is refused before any
    // byte of the body is read.
    std::uint64_t max_body = kDefaultMaxBodyBytes;
    // A transfer that receives nothing for this long fails as a time-out; zero means no such limit. Unlike
    // `timeout` it lets a long download go on as long as bytes keep coming.
    std::chrono::seconds stall_limit{0};
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
};

// What went wrong when a request produced no usable answer.
enum class HttpFailureKind {
    connect,    // no connection: the name did not resolve, the connection was refused or unreachable
    timeout,    // the request's time limit or its stall limit passed
    tls,        // the TLS handshake failed or the server's certificate was not trusted
    broken,     // the connection broke before an answer arrived (reset, closed, nothing received)
    body,       // the answer arrived but its body could not be read to the end
    too_large,  // the answer's body is longer than the request allows
    aborted,    // the caller's chunk sink stopped the transfer
    refused,    // not sent: an address this client does not take (its scheme, its syntax)
    other,
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::other;
    std::string message;
};

// A time-out or no connection at all: the failures that say the network, not the answer, is at fault.
bool is_network_failure(const HttpFailure& failure);

using HttpResult = std::expected<HttpResponse, HttpFailure>;

// Receives each chunk of a 2xx answer's body with the declared body length (none without a
// Content-Length); returning false aborts the transfer.
using HttpChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

struct HttpClientSettings {
    std::string user_agent;                   // empty: the library's default
    std::chrono::seconds connect_timeout{0};  // zero: the library's default
    bool https_only = false;                  // otherwise https and http
    long max_redirects = 0;                   // zero: a redirect answer reaches the caller as it is
    // Test-only redirections of compiled-in addresses ("HOST:PORT:ADDR:PORT", libcurl's CONNECT_TO form)
    // and an extra trust anchor, so that tests reach a local fake over real TLS.
    std::vector<std::string> connect_to;
    std::string ca_file;
};

// An HTTP/1.1 client over TLS; proxies are taken from the environment as libcurl does by default. Bodies
// reach the caller exactly as sent: nothing is decoded. Safe to share between threads: every request uses
// its own transfer.
class HttpClient {
  public:
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientSettings settings);

    HttpResult send(const HttpRequest& request) const;
    // Hands a 2xx answer's body to `sink` as it arrives instead of keeping it (the returned body is then
    // empty). Any other status is known before its body is read, so its body is kept and `sink` never sees
    // a byte of it.
    HttpResult send_streaming(const HttpRequest& request, const HttpChunkSink& sink) const;

    const HttpClientSettings& settings() const { return settings_; }

  private:
    explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
    HttpClientSettings settings_;
};

}  // namespace calvedo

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

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The whole exchange; zero means no limit (only the client's connect time-out applies).
    std::chrono::milliseconds timeout{0};
};

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
};

// The request never produced an answer: no connection, a time-out, a broken transfer.
struct HttpFailure {
    std::string message;
    bool timed_out = false;
};

using HttpResult = std::expected<HttpResponse, HttpFailure>;

// Receives each chunk of a streamed body; returning false aborts the transfer.
using HttpChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

struct HttpClientSettings {
    std::string user_agent;                   // empty: the library's default
    std::chrono::seconds connect_timeout{0};  // zero: the library's default
    // Test-only redirections of compiled-in addresses ("HOST:PORT:ADDR:PORT", libcurl's CONNECT_TO form)
    // and an extra trust anchor, so that tests reach a local fake over real TLS.
    std::vector<std::string> connect_to;
    std::string ca_file;
};

// The program's HTTP client: HTTP/1.1 over TLS, redirects never followed (a redirect answer reaches the
// caller as it is), proxies taken from the environment as libcurl does by default. Safe to share between
// threads: every request uses its own transfer.
class HttpClient {
  public:
    static std::expected<std::shared_ptr<HttpClient>, std::string> create(HttpClientSettings settings);

    HttpResult send(const HttpRequest& request) const;
    // Streams the body to `sink` instead of keeping it; the returned body is empty.
    HttpResult send_streaming(const HttpRequest& request, const HttpChunkSink& sink) const;

    const HttpClientSettings& settings() const { return settings_; }

  private:
    explicit HttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}
    HttpClientSettings settings_;
};

}  // namespace calvedo

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace calvedo::testing {

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::string query;
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
    // The request target exactly as it arrived: path and query, nothing decoded or normalised.
    std::string target;

    bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const;
};

struct ScriptedResponse {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
    std::vector<std::pair<std::string, std::string>> headers;
    // Declares the whole body's length, sends only this many bytes of it and drops the connection: an
    // answer whose status arrived but whose body cannot be read to the end.
    std::optional<std::size_t> cut_after;

    // Bodies sent over time, for downloads. The body goes out in pieces of `chunk_size` bytes (zero: one
    // piece), each after `chunk_delay`.
    std::size_t chunk_size = 0;
    std::chrono::milliseconds chunk_delay{0};
    // No Content-Length: the body in HTTP chunked transfer coding.
    bool chunked = false;
    // A Content-Length other than the body's own, as a server that misstates the size would send.
    std::optional<std::size_t> declared_length;
    // After this many bytes of the body, the server sends nothing more for `stall` and then drops the
    // connection: a transfer that stalls.
    std::optional<std::size_t> stall_after;
    std::chrono::milliseconds stall{0};
    // The body again and again, chunked, until the client goes away: a server that never stops sending.
    bool endless = false;

    bool streamed() const {
        return chunk_size > 0 || chunk_delay.count() > 0 || chunked || declared_length || stall_after ||
               endless;
    }
};

// A stand-in for the service: HTTPS on 127.0.0.1 with a certificate from a test CA made at run time for the
// service's host names, so the program's https-only addresses stay as they are and tests redirect them with
// libcurl's CONNECT_TO form. Records every request; answers scripted responses per route (404 otherwise).
class FakeService {
  public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    // The CA certificate that signed the server's certificate (for --cacert / CURLOPT_CAINFO).
    std::string ca_file() const;
    // "HOST:443:127.0.0.1:PORT" for each host of the service (site, API base, docs).
    std::vector<std::string> connect_to() const;

    // Answers for METHOD and PATH; a path ending in "*" matches every path with that prefix. Several
    // responses are given in turn, the last one repeating.
    void on(const std::string& method, const std::string& path, std::vector<ScriptedResponse> responses);
    void on(const std::string& method, const std::string& path, ScriptedResponse response) {
        on(method, path, std::vector<ScriptedResponse>{std::move(response)});
    }

    // --- Connection tests and log uploads ---
    // Usable answers, in the service's own shapes, for the four connection-test formats (chat, responses,
    // messages, Gemini's generateContent under any model) and a log upload receipt. A test scripts a route
    // again to answer otherwise.
    void answer_probes_and_log_uploads(const std::string& receipt = "DL-7Q2X9");

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    // Waits until at least `count` requests reached `path`.
    bool wait_for(const std::string& path, std::size_t count,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clear();

  private:
    struct Route {
        std::vector<ScriptedResponse> responses;
        std::size_t next = 0;
    };
    ScriptedResponse answer_for(const RecordedRequest& request);
    // Sleeps for `duration`, or less when the service is being stopped.
    void pause(std::chrono::milliseconds duration) const;
    void stream_body(httplib::Response& res, const ScriptedResponse& answer) const;

    // TLS itself on Linux; under wine plain HTTP behind the Linux side's TLS front (see fake_service.cpp).
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;  // where clients connect: the TLS front's port under wine
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, Route> routes_;  // key: METHOD + " " + path
};

}  // namespace calvedo::testing

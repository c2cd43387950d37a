#pragma once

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
class SSLServer;
}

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

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, Route> routes_;  // key: METHOD + " " + path
};

}  // namespace calvedo::testing

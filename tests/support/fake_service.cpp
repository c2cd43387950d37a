/*
 * Runs an HTTP server inside the test process that answers from a table of scripted routes and
 * logs what it was asked. One handler serves the registered methods on the server's threads: it
 * picks the answer, logs the request, wakes waiting tests and then sends the body whole, cut short
 * or as a timed stream. Tests script routes before the program under test calls them, then read
 * the log or wait on it. Routes and log are shared between the test and server threads under one
 * mutex.
 */
#include "support/fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "base/build_values.hpp"
#include "base/json.hpp"

namespace calvedo::testing {

namespace {

std::string host_of(const std::string& origin) {
    auto start = origin.find("://");
    std::string host = start == std::string::npos ? origin : origin.substr(start + 3);
    return host.substr(0, host.find_first_of(":/"));
}

// One CA and one server certificate per test process; every FakeService shares them. The Windows tests run
// under wine, without openssl: the test script makes the files beforehand with the same script and names
// their folder in CALVEDO_TEST_CERTS, and its TLS front serves the server certificate.
struct TestCertificates {
    // Owns the generated files, so they last as long as the one static instance in certificates().
    TempDir dir;
    std::string ca_cert, server_cert, server_key;

    TestCertificates() {
        std::filesystem::path folder = dir.path();
#ifdef _WIN32
        const char* prepared = std::getenv("CALVEDO_TEST_CERTS");
        if (prepared == nullptr) throw std::runtime_error("test CA: CALVEDO_TEST_CERTS is not set");
        folder = prepared;
#else
        // The script gets the target folder first and then one host name per origin. The quotes
        // keep a folder name with spaces together as one argument.
        std::string command = "sh '" CALVEDO_TEST_DIR "/support/make-test-ca.sh' '" + dir.str() + "'";
        for (const char* origin : {build::kSite, build::kApiBase, build::kDocsSite})
            command += " '" + host_of(origin) + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("test CA: command failed: " + command);
#endif
        ca_cert = (folder / "ca.pem").string();
        server_cert = (folder / "server.pem").string();
        server_key = (folder / "server.key").string();
    }
};

const TestCertificates& certificates() {
    // Built at the first call, and only once even if several threads arrive together. If the
    // constructor throws, the next call tries again.
    static const TestCertificates certs;
    return certs;
}

#ifdef _WIN32
// Under wine the fake serves plain HTTP and scripts/test-win.sh runs tests/support/tls-front.mjs on the Linux
// side, its control port in CALVEDO_TLS_FRONT: a TLS listener per fake, passing the bytes through unchanged.
// OpenSSL is not built for Windows only for this.
httplib::Client tls_front_control() {
    const char* port = std::getenv("CALVEDO_TLS_FRONT");
    if (port == nullptr) throw std::runtime_error("fake service: CALVEDO_TLS_FRONT is not set");
    return httplib::Client("127.0.0.1", std::atoi(port));
}

// Tells the front which plain port to forward to; the body of its answer is the port where it
// accepts TLS.
int open_tls_front(int plain_port) {
    auto answer = tls_front_control().Post("/open?port=" + std::to_string(plain_port));
    if (!answer || answer->status != 200) throw std::runtime_error("fake service: the TLS front did not open");
    return std::stoi(answer->body);
}

void close_tls_front(int port) {
    tls_front_control().Post("/close?port=" + std::to_string(port));
}
#endif

std::string lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// Names are stored in lower case, so the lookup lowers its argument too. A missing header and an
// empty one both give an empty string; has_header tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// The order matters: handlers are registered before the server listens, and the port is bound
// before the thread starts, so its number is known here and early connections aren't refused.
FakeService::FakeService() {
#ifdef _WIN32
    server_ = std::make_unique<httplib::Server>();
#else
    const auto& certs = certificates();
    server_ = std::make_unique<httplib::SSLServer>(certs.server_cert.c_str(), certs.server_key.c_str());
#endif
    // A certificate or key that can't be loaded shows up here, before any port is bound.
    if (!server_->is_valid()) throw std::runtime_error("fake service: the server could not start");
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        // The query is cut from the raw target, so it stays undecoded: "/a?x=%20" is logged with
        // the query "x=%20".
        auto q = req.target.find('?');
        if (q != std::string::npos) recorded.query = req.target.substr(q + 1);
        for (const auto& [name, value] : req.headers)
            recorded.headers.emplace(lower(name), value);
        recorded.body = req.body;
        recorded.target = req.target;
        // Called before the guard below is taken, because answer_for locks the same mutex, which
        // isn't recursive.
        ScriptedResponse answer = answer_for(recorded);
        {
            // Logged before any delay or body, so a test can wait for a request whose answer is
            // still being held back. The guard ends before the notify, so a woken waiter can lock
            // at once.
            std::lock_guard guard(lock_);
            requests_.push_back(recorded);
        }
        arrived_.notify_all();
        if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        // A streaming option takes precedence: cut_after has no effect on an answer that is
        // streamed.
        if (answer.streamed()) {
            stream_body(res, answer);
            return;
        }
        if (!answer.cut_after) {
            res.set_content(answer.body, answer.content_type);
            return;
        }
        // The provider runs after this handler has returned, so it shares ownership of a copy of
        // the body.
        auto body = std::make_shared<std::string>(answer.body);
        // With a body of 10 bytes and cut_after 4, the client is told 10, gets 4 and loses the
        // connection. The minimum keeps a larger cut_after within the body.
        std::size_t sent = std::min(*answer.cut_after, body->size());
        res.set_content_provider(body->size(), answer.content_type,
                                 [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset < sent) sink.write(body->data() + offset, sent - offset);
                                     // Failing the provider makes the server close the connection.
                                     return false;
                                 });
    };
    const char* any = R"(.*)";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Delete(any, handler);
    server_->Patch(any, handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service: no port");
    // Listening blocks until stop(), so it needs a thread of its own.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits until the server really runs, so that neither a test's first request nor an early
    // stop() comes too soon.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifdef _WIN32
    // From here on port_ is the TLS front's port, which is what connect_to hands out and what the
    // destructor closes.
    port_ = open_tls_front(port_);
#endif
}

FakeService::~FakeService() {
#ifdef _WIN32
    close_tls_front(port_);
#endif
    // Set before stop() so that paused and endless streams end soon; the join would otherwise wait
    // for them.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Sleeps in steps of 5 ms, so a long stall ends within about one step once the service is
// stopping.
void FakeService::pause(std::chrono::milliseconds duration) const {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void FakeService::stream_body(httplib::Response& res, const ScriptedResponse& answer) const {
    // The providers outlive the handler's own answer, so they share this copy.
    auto plan = std::make_shared<const ScriptedResponse>(answer);
    const std::size_t size = plan->body.size();
    // A chunk_size of zero means the whole body in one piece; the lower bound of 1 keeps the piece
    // size positive for an empty body.
    const std::size_t piece = plan->chunk_size > 0 ? plan->chunk_size : std::max<std::size_t>(size, 1);
    // Sends the whole body each turn, whatever chunk_size says, until a write fails or the service
    // stops.
    if (plan->endless) {
        res.set_chunked_content_provider(
            plan->content_type, [this, plan](std::size_t, httplib::DataSink& sink) {
                pause(plan->chunk_delay);
                return !stopping_ && sink.write(plan->body.data(), plan->body.size());
            });
        return;
    }
    // Writes the next piece from `offset`; false drops the connection.
    auto next_piece = [this, plan, size, piece](std::size_t offset, httplib::DataSink& sink) {
        // With a body of 10 bytes, chunk_size 4 and stall_after 6, the pieces are bytes 0 to 4 and
        // 4 to 6; the call at offset 6 then waits and drops the connection.
        if (plan->stall_after && offset >= *plan->stall_after) {
            pause(plan->stall);
            return false;
        }
        pause(plan->chunk_delay);
        // The offset reaches the size when declared_length is larger than the body: the client was
        // promised more, and the connection ends instead.
        if (stopping_ || offset >= size) return false;
        std::size_t end = std::min(size, offset + piece);
        if (plan->stall_after) end = std::min(end, *plan->stall_after);
        if (!sink.write(plan->body.data() + offset, end - offset)) return false;
        // Only done() ends a chunked body properly. It is left out when a stall is scripted, so
        // that even a stall right at the body's end isn't taken for a complete answer.
        if (plan->chunked && end == size && !plan->stall_after) sink.done();
        return true;
    };
    if (plan->chunked) {
        res.set_chunked_content_provider(plan->content_type, next_piece);
        return;
    }
    res.set_content_provider(plan->declared_length.value_or(size), plan->content_type,
                             [next_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return next_piece(offset, sink);
                             });
}

std::string FakeService::ca_file() const {
    return certificates().ca_cert;
}

std::vector<std::string> FakeService::connect_to() const {
    std::vector<std::string> out;
    for (const char* origin : {build::kSite, build::kApiBase, build::kDocsSite})
        out.push_back(host_of(origin) + ":443:127.0.0.1:" + std::to_string(port_));
    return out;
}

// Scripting a route again replaces its answers and starts again from the first one.
void FakeService::on(const std::string& method, const std::string& path,
                     std::vector<ScriptedResponse> responses) {
    std::lock_guard guard(lock_);
    routes_[method + " " + path] = Route{std::move(responses), 0};
}

ScriptedResponse FakeService::answer_for(const RecordedRequest& request) {
    std::lock_guard guard(lock_);
    Route* route = nullptr;
    auto exact = routes_.find(request.method + " " + request.path);
    if (exact != routes_.end()) {
        route = &exact->second;
    } else {
        std::size_t best = 0;
        for (auto& [key, candidate] : routes_) {
            if (key.empty() || key.back() != '*') continue;
            std::string prefix = key.substr(0, key.size() - 1);
            std::string wanted = request.method + " " + request.path;
            if (wanted.starts_with(prefix) && prefix.size() > best) {
                best = prefix.size();
                route = &candidate;
            }
        }
    }
    if (route == nullptr || route->responses.empty()) return ScriptedResponse{404, "", "text/plain", {}, {}};
    // With two responses, successive calls use index 0, 1, 1 and so on. The answer is returned as
    // a copy, since the route may be replaced once the lock is released.
    const ScriptedResponse& answer = route->responses[std::min(route->next, route->responses.size() - 1)];
    ++route->next;
    return answer;
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

// Compares the path without its query, and exactly: a "*" has no special meaning here.
std::vector<RecordedRequest> FakeService::requests_to(const std::string& path) const {
    std::lock_guard guard(lock_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.push_back(r);
    return out;
}

bool FakeService::wait_for(const std::string& path, std::size_t count,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // Counts everything logged since the last clear(), so requests that came before the call count
    // too. Gives false if the timeout passes first.
    return arrived_.wait_for(guard, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
                   return r.path == path;
               })) >= count;
    });
}

// Empties only the log; routes keep their answers and their place in the sequence.
void FakeService::clear() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

// --- Connection tests and log uploads ---

void FakeService::answer_probes_and_log_uploads(const std::string& receipt) {
    on("POST", "/v1/chat/completions",
       ScriptedResponse{200, R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,)"
                             R"("message":{"role":"assistant","content":"ok"},"finish_reason":"stop"}]})"});
    on("POST", "/v1/responses",
       ScriptedResponse{200,
                        R"({"id":"resp_1","object":"response","status":"completed","output":[{"type":)"
                        R"("message","role":"assistant","content":[{"type":"output_text","text":"ok"}]}]})"});
    on("POST", "/v1/messages",
       ScriptedResponse{200, R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text",)"
                             R"("text":"ok"}],"stop_reason":"end_turn"})"});
    // The wildcard takes in the model name and the action after it, so one route serves any model.
    on("POST", "/v1beta/models/*",
       ScriptedResponse{200, R"({"candidates":[{"content":{"role":"model","parts":[{"text":"ok"}]},)"
                             R"("finishReason":"STOP"}]})"});
    // The receipt is placed through Json, not pasted into text, so quotes or backslashes in it are
    // escaped.
    on("POST", "/api/desktop/logs",
       ScriptedResponse{200, Json::object({{"success", true}, {"data", {{"code", receipt}}}}).dump()});
}

}  // namespace calvedo::testing

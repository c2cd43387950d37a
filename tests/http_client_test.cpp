/*
 * Sends requests through HttpClient to a fake HTTPS service and checks both what the service
 * received and what the caller gets back. URLs keep their public host names; the connect_to
 * setting leads the connection to the fake, and its CA file makes the certificate acceptable. Each
 * test scripts its answers first, then sends, and afterwards looks at the result and, where it
 * matters, at the requests recorded by the fake. An HTTP status such as 302 or 404 counts as an
 * answer, while a transfer that could not be completed or was not allowed is an error with a kind.
 */
#include "core/api/http_client.hpp"

#include <gtest/gtest.h>

#include "base/build_values.hpp"
#include "support/closed_port.hpp"
#include "support/fake_service.hpp"

namespace calvedo {
namespace {

using testing::closed_port;
using testing::FakeService;
using testing::ScriptedResponse;

// Sets neither https_only nor max_redirects, so tests of those take a copy of these settings and
// change it. The connect limit of 15 seconds is longer than the short request limits below, so it
// is not what ends those requests.
std::shared_ptr<HttpClient> client_for(const FakeService& fake,
                                       std::string user_agent = "CalvedoDesktop/1.1.0") {
    HttpClientSettings settings;
    settings.user_agent = std::move(user_agent);
    settings.connect_timeout = std::chrono::seconds(15);
    settings.connect_to = fake.connect_to();
    settings.ca_file = fake.ca_file();
    return *HttpClient::create(settings);
}

TEST(HttpClient, PostsToTheCompiledInOriginThroughTheFake) {
    FakeService fake;
    fake.on("POST", "/api/desktop/report", ScriptedResponse{200, R"({"ok":true})"});
    auto client = client_for(fake);
    HttpRequest request{"POST",
                        std::string(build::kSite) + "/api/desktop/report",
                        {{"Content-Type", "application/json"}, {"Authorization", "Bearer cv-secret"}},
                        R"({"a":1})",
                        std::chrono::seconds(10)};
    auto result = client->send(request);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, R"({"ok":true})");
    auto seen = fake.requests_to("/api/desktop/report");
    // Exactly one request: the client neither repeats a POST nor sends anything ahead of it to
    // that path.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header("user-agent"), "CalvedoDesktop/1.1.0");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer cv-secret");
}

TEST(HttpClient, RedirectAnswerReachesTheCallerUnfollowed) {
    FakeService fake;
    // The fields are status, body, content type, delay before answering and headers; the empty
    // braces leave the delay at its default.
    fake.on("GET", "/moved", ScriptedResponse{302, "", "text/plain", {}, {{"Location", "/elsewhere"}}});
    auto result = client_for(fake)->send(
        {"GET", std::string(build::kSite) + "/moved", {}, "", std::chrono::seconds(5)});
    ASSERT_TRUE(result.has_value());
    // client_for() allows no redirects, so the 302 itself is the answer and the caller decides
    // what to do with it.
    EXPECT_EQ(result->status, 302);
    EXPECT_TRUE(fake.requests_to("/elsewhere").empty());
}

TEST(HttpClient, TimeOutIsAFailureNotAnAnswer) {
    FakeService fake;
    // The answer comes after 1500 ms and the request allows 300 ms, so the limit has clearly
    // passed before there is a status to return.
    fake.on("GET", "/slow",
            ScriptedResponse{200, "{}", "application/json", std::chrono::milliseconds(1500), {}});
    auto result = client_for(fake)->send(
        {"GET", std::string(build::kSite) + "/slow", {}, "", std::chrono::milliseconds(300)});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpFailureKind::timeout);
}

TEST(HttpClient, UntrustedCertificateIsRefused) {
    FakeService fake;
    HttpClientSettings settings;
    settings.connect_to = fake.connect_to();  // no test CA: the fake's certificate is not trusted
    auto client = *HttpClient::create(settings);
    auto result = client->send({"GET", std::string(build::kSite) + "/x", {}, "", std::chrono::seconds(5)});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpFailureKind::tls) << result.error().message;
    // A refused certificate is kept apart from an unreachable service: only connect and timeout
    // failures count as network failures.
    EXPECT_FALSE(is_network_failure(result.error()));
    // The handshake fails before the request is written, so neither headers nor body reach a
    // server that could not prove who it is.
    EXPECT_TRUE(fake.requests().empty());
}

// A std::string, so that the tests can append a path to it with +.
const std::string kSite = build::kSite;

TEST(HttpClient, FailuresSayWhatFailed) {
    FakeService fake;
    // The fake stops after 100 of the 5000 bytes, so the status has arrived but the body cannot be
    // completed; the whole request then fails instead of returning a part.
    ScriptedResponse cut{200, std::string(5000, 'x')};
    cut.cut_after = 100;
    fake.on("GET", "/cut", cut);
    fake.on("GET", "/slow",
            ScriptedResponse{200, "{}", "application/json", std::chrono::milliseconds(2000), {}});
    fake.on("GET", "/big", ScriptedResponse{200, std::string(2000, 'x')});
    // Seven pieces of 100 bytes without a declared length. Against the cap of 500 the client has
    // to count as it reads, and the sixth piece takes it past the limit.
    ScriptedResponse big_chunked{200, std::string(700, 'x')};
    big_chunked.chunked = true;
    big_chunked.chunk_size = 100;
    fake.on("GET", "/big-chunked", big_chunked);

    HttpClientSettings refused_settings;
    // Host and port as asked for, then the address and port really used. Nothing listens on that
    // port, so the connection itself fails.
    refused_settings.connect_to = {"www.calvedo-api.io:443:127.0.0.1:" + std::to_string(closed_port())};
    refused_settings.ca_file = fake.ca_file();
    HttpClientSettings https_only = client_for(fake)->settings();
    https_only.https_only = true;

    // Each case has its own client because the settings differ; the kind is what callers use to
    // tell the failures apart.
    struct Case {
        const char* name;
        std::shared_ptr<HttpClient> client;
        HttpRequest request;
        HttpFailureKind kind;
    };
    HttpRequest small_cap{"GET", kSite + "/big", {}, "", std::chrono::seconds(5)};
    // The answer has 2000 bytes, twice the cap.
    small_cap.max_body = 1000;
    HttpRequest small_cap_chunked{"GET", kSite + "/big-chunked", {}, "", std::chrono::seconds(5)};
    small_cap_chunked.max_body = 500;
    // The last two cases end as refused for different reasons: plain http only because this client
    // is https-only, the file address even on a client without that setting.
    const Case cases[] = {
        {"nothing listens",
         *HttpClient::create(refused_settings),
         {"GET", kSite + "/x", {}, "", std::chrono::seconds(5)},
         HttpFailureKind::connect},
        {"no answer in time",
         client_for(fake),
         {"GET", kSite + "/slow", {}, "", std::chrono::milliseconds(300)},
         HttpFailureKind::timeout},
        {"body cut short",
         client_for(fake),
         {"GET", kSite + "/cut", {}, "", std::chrono::seconds(5)},
         HttpFailureKind::body},
        {"declared body above the cap", client_for(fake), small_cap, HttpFailureKind::too_large},
        {"chunked body past the cap", client_for(fake), small_cap_chunked, HttpFailureKind::too_large},
        {"http on an https-only client",
         *HttpClient::create(https_only),
         {"GET", "http://calvedo-api.io/x", {}, "", std::chrono::seconds(5)},
         HttpFailureKind::refused},
        {"a scheme that is not HTTP",
         client_for(fake),
         {"GET", "file:///etc/passwd", {}, "", std::chrono::seconds(5)},
         HttpFailureKind::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.client->send(c.request);
        // GoogleTest evaluates the streamed part only when the assertion fails, which is when
        // there is a status to read.
        ASSERT_FALSE(result.has_value()) << result->status;
        EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
        // Only these two kinds may count as network failures. A cut or oversized body means that
        // the service was reached.
        EXPECT_EQ(is_network_failure(result.error()),
                  c.kind == HttpFailureKind::connect || c.kind == HttpFailureKind::timeout);
    }
    // Exactly at the cap is still an answer.
    HttpRequest at_cap{"GET", kSite + "/big", {}, "", std::chrono::seconds(5)};
    // The cap is inclusive: 2000 bytes against a limit of 2000 pass.
    at_cap.max_body = 2000;
    EXPECT_TRUE(client_for(fake)->send(at_cap).has_value());
}

// Issue 11: the client asked for compressed answers and decoded them itself, so an answer that claimed gzip
// but carried plain JSON failed. Bodies now arrive as sent, and nothing asks for an encoding.
TEST(HttpClient, BodiesArriveAsSentWhateverTheyClaim) {
    FakeService fake;
    ScriptedResponse claims_gzip{200, R"({"data":[]})"};
    // The body is plain JSON, so a client that acted on this header would fail to decode it.
    claims_gzip.headers = {{"Content-Encoding", "gzip"}};
    fake.on("GET", "/v1/models", claims_gzip);
    // Every byte value once, zero and line ends included, so a body treated as text or as a C
    // string would come back changed or short.
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    fake.on("GET", "/bin", ScriptedResponse{200, binary + binary, "application/octet-stream"});

    auto answer = client_for(fake)->send({"GET", kSite + "/v1/models", {}, "", std::chrono::seconds(5)});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->body, R"({"data":[]})");
    // Indexing is fine here because the answer asserted above shows that a request was recorded.
    EXPECT_FALSE(fake.requests_to("/v1/models")[0].has_header("accept-encoding"));

    auto bytes = client_for(fake)->send({"GET", kSite + "/bin", {}, "", std::chrono::seconds(5)});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->body, binary + binary);
}

TEST(HttpClient, ALargePostArrivesWhole) {
    FakeService fake;
    fake.on("POST", "/api/desktop/logs", ScriptedResponse{200, R"({"code":"R1"})"});
    // 1.5 MiB, or 1,572,864 bytes, compared in full below, so a body that lost or repeated a part
    // on the way would be noticed.
    const std::string body(1536 * 1024, 'l');
    auto answer = client_for(fake)->send({"POST",
                                          kSite + "/api/desktop/logs",
                                          {{"Content-Type", "text/plain"}},
                                          body,
                                          std::chrono::seconds(20)});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(fake.requests_to("/api/desktop/logs")[0].body, body);
}

TEST(HttpClient, StreamingSeesOnlyTheBodyOfA2xxAnswer) {
    FakeService fake;
    ScriptedResponse pieces{200, std::string(10000, 'p'), "application/octet-stream"};
    pieces.chunk_size = 1000;
    fake.on("GET", "/sized", pieces);
    ScriptedResponse chunked = pieces;
    chunked.chunked = true;
    fake.on("GET", "/chunked", chunked);
    fake.on("GET", "/missing", ScriptedResponse{404, "<html>not found</html>", "text/html"});

    // `total` is what each call of the chunk handler must be given, `streamed` the sum of the
    // chunk sizes, and `kept` what remains in the answer's own body.
    struct Case {
        const char* path;
        std::optional<std::uint64_t> total;
        std::uint16_t status;
        std::size_t streamed;
        const char* kept;
    };
    // A 200 body goes to the handler and leaves the answer's body empty. The 404 page does the
    // opposite: the handler gets nothing and the page stays in the answer for the caller.
    const Case cases[] = {
        {"/sized", 10000, 200, 10000, ""},
        {"/chunked", std::nullopt, 200, 10000, ""},
        {"/missing", std::nullopt, 404, 0, "<html>not found</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::size_t streamed = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        auto answer =
            client_for(fake)->send_streaming({"GET", kSite + c.path, {}, "", std::chrono::seconds(5)},
                                             [&](std::string_view chunk, std::optional<std::uint64_t> total) {
                                                 streamed += chunk.size();
                                                 totals.push_back(total);
                                                 // True asks for the next chunk; the handler at the
                                                 // end of this test returns false to stop.
                                                 return true;
                                             });
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.kept);
        EXPECT_EQ(streamed, c.streamed);
        // For the 404 the list is empty, so its total is not compared; the check that 0 bytes were
        // streamed covers that case.
        for (const auto& total : totals)
            EXPECT_EQ(total, c.total);
    }
    auto stopped = client_for(fake)->send_streaming(
        {"GET", kSite + "/sized", {}, "", std::chrono::seconds(5)},
        [](std::string_view, std::optional<std::uint64_t>) { return false; });
    // Stopping from the handler is reported as an error of its own kind, so a caller cannot take
    // the part it received for the whole body.
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().kind, HttpFailureKind::aborted);
}

TEST(HttpClient, AStalledTransferEndsAsATimeOutWhileASlowOneGoesOn) {
    FakeService fake;
    ScriptedResponse stalled{200, std::string(1000, 's'), "application/octet-stream"};
    // Sends 10 of the 1000 bytes and then pauses for 20 seconds, so the transfer stalls after it
    // has begun, not before the first byte.
    stalled.stall_after = 10;
    stalled.stall = std::chrono::seconds(20);
    fake.on("GET", "/stalled", stalled);
    ScriptedResponse slow{200, std::string(3000, 's'), "application/octet-stream"};
    slow.chunk_size = 100;
    slow.chunk_delay = std::chrono::milliseconds(80);  // 2.4 s in all, never a second without a byte
    fake.on("GET", "/slow", slow);

    // The overall time limit is left empty, so the stall limit set next is what has to end the
    // request.
    HttpRequest request{"GET", kSite + "/stalled", {}, "", {}};
    request.stall_limit = std::chrono::seconds(1);
    auto started = std::chrono::steady_clock::now();
    auto result = client_for(fake)->send(request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpFailureKind::timeout);
    // Well below the fake's pause of 20 seconds, so the client must have given up by itself and
    // not waited for the rest.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The same request with the same one-second stall limit. 30 pieces at 80 ms take longer than
    // that in all, but each gap is far shorter, so the limit must start again with every piece.
    request.url = kSite + "/slow";
    auto slow_answer = client_for(fake)->send(request);
    ASSERT_TRUE(slow_answer.has_value()) << slow_answer.error().message;
    EXPECT_EQ(slow_answer->body.size(), 3000u);
}

TEST(HttpClient, AnUpdaterClientFollowsRedirectsOnlyToHttps) {
    FakeService fake;
    fake.on("GET", "/mirror", ScriptedResponse{302, "", "text/plain", {}, {{"Location", kSite + "/file"}}});
    fake.on("GET", "/file", ScriptedResponse{200, "bytes", "application/octet-stream"});
    fake.on("GET", "/downgrade",
            ScriptedResponse{302, "", "text/plain", {}, {{"Location", "http://calvedo-api.io/file"}}});
    HttpClientSettings settings = client_for(fake)->settings();
    settings.https_only = true;
    // Must be set for any redirect to be followed; without it the 302 would come back as the
    // answer.
    settings.max_redirects = 5;
    auto client = *HttpClient::create(settings);

    auto followed = client->send({"GET", kSite + "/mirror", {}, "", std::chrono::seconds(5)});
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->body, "bytes");
    auto downgraded = client->send({"GET", kSite + "/downgrade", {}, "", std::chrono::seconds(5)});
    ASSERT_FALSE(downgraded.has_value());
    // The client stops at the http target and reports refused, rather than fetching the file or
    // handing back the 302.
    EXPECT_EQ(downgraded.error().kind, HttpFailureKind::refused);
}

}  // namespace
}  // namespace calvedo

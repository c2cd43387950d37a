#include "core/api/http_client.hpp"

#include <gtest/gtest.h>

#include "build_values.hpp"
#include "support/fake_service.hpp"

namespace calvedo {
namespace {

using testing::FakeService;
using testing::ScriptedResponse;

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
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    EXPECT_EQ(seen[0].header("user-agent"), "CalvedoDesktop/1.1.0");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer cv-secret");
}

TEST(HttpClient, RedirectAnswerReachesTheCallerUnfollowed) {
    FakeService fake;
    fake.on("GET", "/moved", ScriptedResponse{302, "", "text/plain", {}, {{"Location", "/elsewhere"}}});
    auto result = client_for(fake)->send(
        {"GET", std::string(build::kSite) + "/moved", {}, "", std::chrono::seconds(5)});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->status, 302);
    EXPECT_TRUE(fake.requests_to("/elsewhere").empty());
}

TEST(HttpClient, TimeOutIsAFailureNotAnAnswer) {
    FakeService fake;
    fake.on("GET", "/slow",
            ScriptedResponse{200, "{}", "application/json", std::chrono::milliseconds(1500), {}});
    auto result = client_for(fake)->send(
        {"GET", std::string(build::kSite) + "/slow", {}, "", std::chrono::milliseconds(300)});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().timed_out);
}

TEST(HttpClient, UntrustedCertificateIsRefused) {
    FakeService fake;
    HttpClientSettings settings;
    settings.connect_to = fake.connect_to();  // no test CA: the fake's certificate is not trusted
    auto client = *HttpClient::create(settings);
    auto result = client->send({"GET", std::string(build::kSite) + "/x", {}, "", std::chrono::seconds(5)});
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace calvedo

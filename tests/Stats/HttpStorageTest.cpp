#include "Stats/HttpStorage.h"

#include <gtest/gtest.h>

#include <memory>

#include "StatsTestFixture.h"
#include "support/Servers/HttpFixtureServer.h"

namespace stats::testing {
namespace {

using zm::testing::FixtureResponse;
using zm::testing::HttpFixtureServer;

class HttpStorageTest : public ::testing::Test {
 protected:
  HttpFixtureServer server_;
  FakeClock clock_{1000000, TestNow()};
};

TEST_F(HttpStorageTest, PostsTheDocument) {
  const std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<protocol name=\"stats_info\"/>";
  auto storage = std::make_unique<HttpStorage>(server_.Url("/updates/stats/"));
  EXPECT_TRUE(storage->Store(document));
  storage.reset();
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/updates/stats/");
  EXPECT_EQ(requests[0].body, document);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/xml;charset=UTF-8");
  EXPECT_EQ(requests[0].Header("Accept"), "text/html, text/xml, text/*, */*");
  EXPECT_EQ(requests[0].Header("User-Agent"), "zm::http::CurlRequest 1.0");
}

TEST_F(HttpStorageTest, OtherVerbsAndEmptyBodiesAreGets) {
  auto storage = std::make_unique<HttpStorage>(server_.Url("/s"));
  EXPECT_TRUE(storage->HttpSend(zm::http::INET_VERB_GET, L"ignored"));
  EXPECT_TRUE(storage->HttpSend(zm::http::INET_VERB_POST, L""));
  storage.reset();
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
  }
}

TEST_F(HttpStorageTest, NoBaseUrlNoRequest) {
  HttpStorage storage("");
  EXPECT_FALSE(storage.Store("<x/>"));
}

TEST_F(HttpStorageTest, DroppingTheStoreDoesNotWaitForAStalledPost) {
  server_.Answer("/stats/", FixtureResponse::Silent());
  auto storage = std::make_unique<HttpStorage>(server_.Url("/stats/"));
  EXPECT_TRUE(storage->Store("<x/>"));
  ASSERT_TRUE(server_.WaitForRequests(1));
  {
    ClockDriver driver(clock_);
    storage.reset();
  }
  EXPECT_EQ(server_.Requests().size(), 1u);
}

}  // namespace
}  // namespace stats::testing

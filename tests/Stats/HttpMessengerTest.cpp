/*
 * Runs the messenger against a local HTTP server and compares the request targets that arrive, in
 * order. Events are sent in the background once a base URL is set, so tests wait for an expected
 * number of requests or destroy the messenger before they compare. Failed attempts, refused
 * connections and a transfer that never ends show when it retries, gives up or abandons its queue.
 */
#include "Stats/HttpMessenger.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "StatsTestFixture.h"
#include "support/Servers/HttpFixtureServer.h"

namespace stats::testing {
namespace {

using zm::testing::FixtureResponse;
using zm::testing::HttpFixtureServer;

std::vector<std::string> Targets(const HttpFixtureServer& server) {
  std::vector<std::string> targets;
  for (const auto& request : server.Requests()) targets.push_back(request.target);
  return targets;
}

// Closes the connection without answering: a failed attempt.
FixtureResponse Refusal() {
  FixtureResponse response;
  response.cutAfter = 0;
  return response;
}

// A loopback port that refuses every connection: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The zeroed address asks for port 0, so the kernel picks a free one, and getsockname then
    // tells which. Keeping the socket open until the destructor holds the port, so no other
    // process can start listening on it meanwhile.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(socket_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int socket_;
  std::uint16_t port_ = 0;
};

class HttpMessengerTest : public ::testing::Test {
 protected:
  HttpFixtureServer server_;
  FakeClock clock_{1000000, TestNow()};
};

TEST_F(HttpMessengerTest, EventsWaitForTheBaseUrlAndKeepTheirOrder) {
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->Send("nginx_stats?installation_id=I&event=launcher_started");
  messenger->Send("nginx_stats?event=part_update_started");
  messenger->Send("nginx_stats?event=update_request");
  // The trailing slashes collapse into one, and setting the URL releases the three waiting events
  // ahead of the fourth.
  messenger->SetBaseUrl(server_.Url("/updates///"));
  messenger->Send("nginx_stats?event=after");
  ASSERT_TRUE(server_.WaitForRequests(4));
  messenger.reset();
  EXPECT_EQ(Targets(server_), (std::vector<std::string>{"/updates/nginx_stats?installation_id=I&event=launcher_started",
                                                       "/updates/nginx_stats?event=part_update_started",
                                                       "/updates/nginx_stats?event=update_request",
                                                       "/updates/nginx_stats?event=after"}));
  const auto request = server_.Requests().front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.Header("User-Agent"), "zm::http::curl_http_request 1.1");
  EXPECT_EQ(request.Header("Content-Type"), "application/xml;charset=UTF-8");
  EXPECT_EQ(request.Header("Accept"), "text/html, text/xml, text/*, */*");
}

TEST_F(HttpMessengerTest, AnUnreachableServiceGetsFiveAttemptsThenNothing) {
  server_.Answer("/dead/first", Refusal());
  server_.Answer("/dead/second", Refusal());
  auto dead = std::make_unique<HttpMessenger>();
  auto alive = std::make_unique<HttpMessenger>();
  dead->SetBaseUrl(server_.Url("/dead"));
  alive->SetBaseUrl(server_.Url("/alive"));
  dead->Send("first");
  // All five attempts for "first" are in before "second" is queued, so a request for "second"
  // would show that the messenger had not given up.
  ASSERT_TRUE(server_.WaitForRequests(5));
  dead->Send("second");
  alive->Send("one");
  alive->Send("two");
  dead.reset();
  // Destroyed right after its two sends, yet both must arrive: with a service that answers, the
  // queue is still delivered on exit.
  alive.reset();
  std::vector<std::string> deadTargets;
  std::vector<std::string> aliveTargets;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  for (const std::string& target : Targets(server_))
    (target.rfind("/dead/", 0) == 0 ? deadTargets : aliveTargets).push_back(target);
  EXPECT_EQ(deadTargets, std::vector<std::string>(5, "/dead/first"));
  EXPECT_EQ(aliveTargets, (std::vector<std::string>{"/alive/one", "/alive/two"}));
}

TEST_F(HttpMessengerTest, ARefusedConnectionStopsOnlyItsMessenger) {
  RefusingPort refusing;
  auto dead = std::make_unique<HttpMessenger>();
  auto alive = std::make_unique<HttpMessenger>();
  dead->SetBaseUrl(refusing.Url());
  alive->SetBaseUrl(server_.Url("/alive"));
  dead->Send("first");
  dead->Send("second");
  alive->Send("one");
  ASSERT_TRUE(server_.WaitForRequests(1));
  dead.reset();
  // Sent after the other messenger has failed and gone, to show that the failure is not shared.
  alive->Send("two");
  alive.reset();
  EXPECT_EQ(Targets(server_), (std::vector<std::string>{"/alive/one", "/alive/two"}));
}

TEST_F(HttpMessengerTest, AnyHttpStatusCountsAsSent) {
  server_.Answer("/s/missing", FixtureResponse::Text("no", 404));
  server_.Answer("/s/broken", FixtureResponse::Text("no", 500));
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->SetBaseUrl(server_.Url("/s"));
  messenger->Send("missing");
  messenger->Send("broken");
  // A 404 or 500 causes neither a retry nor a stop, so three sends make exactly three requests.
  messenger->Send("missing");
  ASSERT_TRUE(server_.WaitForRequests(3));
  messenger.reset();
  EXPECT_EQ(Targets(server_), (std::vector<std::string>{"/s/missing", "/s/broken", "/s/missing"}));
}

TEST_F(HttpMessengerTest, SuccessAtTheFifthAttemptKeepsTheMessengerWorking) {
  // Four refusals are used up first, then the standing answer applies: five attempts for the first
  // event and one for the second make 6.
  for (int i = 0; i < 4; ++i) server_.AnswerOnce("/s/e", Refusal());
  server_.Answer("/s/e", FixtureResponse::Text("ok"));
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->SetBaseUrl(server_.Url("/s/"));
  messenger->Send("e");
  messenger->Send("e");
  ASSERT_TRUE(server_.WaitForRequests(6));
  messenger.reset();
  EXPECT_EQ(Targets(server_), std::vector<std::string>(6, "/s/e"));
}

TEST_F(HttpMessengerTest, ExitAbandonsAStalledTransferAndDropsTheRest) {
  server_.Answer("/s/slow", FixtureResponse::Silent());
  auto messenger = std::make_unique<HttpMessenger>();
  messenger->SetBaseUrl(server_.Url("/s"));
  messenger->Send("slow");
  messenger->Send("later");
  // The transfer has to be under way before the messenger goes, or the exit might come before
  // "slow" was requested at all.
  ASSERT_TRUE(server_.WaitForRequests(1));
  {
    // The driver works on the fake clock just while reset() has to end a transfer that gets no
    // answer.
    ClockDriver driver(clock_);
    messenger.reset();
  }
  EXPECT_EQ(Targets(server_), std::vector<std::string>{"/s/slow"});
}

}  // namespace
}  // namespace stats::testing

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/HttpException.h"
#include "Base/Http/HttpRequestDataHelper.h"
#include "support/Servers/FloodHttpServer.h"
#include "support/Servers/HttpFixtureServer.h"
#include "support/PeakMemory.h"

namespace zm::http {
namespace {

using testing::FixtureResponse;
using testing::HttpFixtureServer;

std::string Body(http_request_data_helper& helper) {
  std::string body(helper.GetData(nullptr, 0, 0), '\0');
  helper.GetData(body.data(), body.size(), 0);
  return body;
}

const http_exception* AsHttpError(const AlertPtr& error) { return dynamic_cast<const http_exception*>(error.get()); }

// A limit that no answer of the tests below reaches, save the limit's own.
constexpr std::uint64_t kRoomy = std::uint64_t{64} << 20;

TEST(HttpRequestDataHelperTest, FetchesADocumentIntoMemory) {
  HttpFixtureServer server;
  const std::string xml = "<update><part name=\"core\" version=\"7\"/></update>";
  server.Answer("/update.xml", FixtureResponse::Text(xml));

  http_request_data_helper helper(kRoomy);
  EXPECT_TRUE(helper.IsFinished());
  ASSERT_TRUE(helper.Start(server.Url("/update.xml?v=2").c_str(), HTTP_REQUEST_GET, 20));
  EXPECT_TRUE(helper.Wait(-1));
  EXPECT_TRUE(helper.IsFinished());
  EXPECT_EQ(helper.GetError(), nullptr);
  EXPECT_EQ(Body(helper), xml);

  char part[8] = {};
  EXPECT_EQ(helper.GetData(part, 5, 3), 5u);
  EXPECT_EQ(std::string(part, 5), xml.substr(3, 5));
  EXPECT_EQ(helper.GetData(part, sizeof part, xml.size() - 2), 2u);
  EXPECT_EQ(helper.GetData(part, sizeof part, xml.size()), 0u);

  std::int64_t code = 0;
  std::int64_t length = 0;
  std::string address;
  std::int32_t port = 0;
  EXPECT_TRUE(helper.GetResponseCode(code));
  EXPECT_TRUE(helper.GetContentLength(length));
  EXPECT_TRUE(helper.GetRemoteEndpoint(address, port));
  EXPECT_EQ(code, 200);
  EXPECT_EQ(length, static_cast<std::int64_t>(xml.size()));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(port, server.Port());

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/update.xml?v=2");
  EXPECT_EQ(requests[0].Header("User-Agent"), "zm::http::curl_http_request 1.1");
  EXPECT_FALSE(requests[0].HasHeader("Range"));
}

// Bodies larger than the receive pieces and than the heap's share, with and
// without an announced length, arrive whole and are handed over whole.
TEST(HttpRequestDataHelperTest, LargeBodiesAreHandedOverWhole) {
  HttpFixtureServer server;
  std::string large;
  for (std::size_t i = 0; large.size() < (5u << 20) + 3; ++i) large += std::to_string(i) + ";";
  server.Answer("/announced", FixtureResponse::Text(large));
  FixtureResponse chunked = FixtureResponse::Text(large);
  chunked.chunked = true;
  chunked.chunkSize = 100000;
  server.Answer("/chunked", chunked);
  for (const char* path : {"/announced", "/chunked"}) {
    SCOPED_TRACE(path);
    http_request_data_helper helper(kRoomy);
    ASSERT_TRUE(helper.Start(server.Url(path).c_str(), HTTP_REQUEST_GET, 0));
    helper.Wait(-1);
    EXPECT_EQ(helper.GetError(), nullptr);
    char tail[4] = {};
    EXPECT_EQ(helper.GetData(tail, sizeof tail, large.size() - 3), 3u);
    EXPECT_EQ(std::string(tail, 3), large.substr(large.size() - 3));
    const ReceiveBuffer body = helper.TakeData();
    EXPECT_TRUE(body.view() == large);
    // Handed over, not shared.
    EXPECT_EQ(helper.GetData(nullptr, 0, 0), 0u);
  }
}

// Bodies large enough for their memory to be faulted in ahead: announced
// truly, chunked, ended by the close, or announced longer or shorter than
// they are. What came is what the helper holds: a longer announcement
// fails as a cut transfer, a shorter one ends the body where it said.
TEST(HttpRequestDataHelperTest, LargeBodiesAreKeptAsTheyCameWhateverTheirLength) {
  HttpFixtureServer server;
  std::string large;
  for (std::size_t i = 0; large.size() < (17u << 20) + 3; ++i) large += std::to_string(i * 7919) + ",";
  const std::size_t shorter = (15u << 20) + 5;
  const auto with = [&](auto change) {
    FixtureResponse response = FixtureResponse::Text(large);
    change(response);
    return response;
  };
  const struct {
    const char* path;
    FixtureResponse response;
    std::int32_t curlCode;
    std::size_t kept;
  } cases[] = {
      {"/announced", with([](FixtureResponse&) {}), 0, large.size()},
      {"/chunked", with([](FixtureResponse& r) {
         r.chunked = true;
         r.chunkSize = 1u << 20;
       }), 0, large.size()},
      {"/close", with([](FixtureResponse& r) { r.closeDelimited = true; }), 0, large.size()},
      {"/longer", with([&](FixtureResponse& r) {
         r.headers = {{"Content-Length", std::to_string(2 * large.size())}};
         r.closeDelimited = true;
       }),
       CURLE_PARTIAL_FILE, large.size()},
      {"/shorter", with([&](FixtureResponse& r) { r.headers = {{"Content-Length", std::to_string(shorter)}}; }), 0,
       shorter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.Answer(c.path, c.response);
    http_request_data_helper helper(kRoomy);
    ASSERT_TRUE(helper.Start(server.Url(c.path).c_str(), HTTP_REQUEST_GET, 0));
    helper.Wait(-1);
    const AlertPtr error = helper.GetError();
    if (c.curlCode == 0) {
      EXPECT_EQ(error, nullptr);
    } else {
      const http_exception* http = AsHttpError(error);
      ASSERT_NE(http, nullptr);
      EXPECT_EQ(http->GetCurlCode(), c.curlCode);
    }
    const ReceiveBuffer body = helper.TakeData();
    EXPECT_EQ(body.size(), c.kept);
    EXPECT_TRUE(body.view() == std::string_view(large).substr(0, c.kept));
  }
}

TEST(HttpRequestDataHelperTest, OutcomesOfFailedRequests) {
  HttpFixtureServer server;
  server.Answer("/missing", FixtureResponse::Text("no such document", 404));
  FixtureResponse cut = FixtureResponse::Text(std::string(5000, 'x'));
  cut.cutAfter = 1000;
  server.Answer("/cut", cut);
  std::string refused;
  {
    HttpFixtureServer gone;
    refused = gone.Url("/doc");
  }
  const struct {
    std::string url;
    std::int32_t status;
    std::int32_t curlCode;
    std::string message;  // for libcurl failures only its start: the text is libcurl's
    std::optional<std::string> body;  // none: a cut answer keeps what came
  } cases[] = {
      // The body of any answer is collected.
      {server.Url("/missing"), 404, 0, "Unexpected http server response code(404).", "no such document"},
      {server.Url("/cut"), 0, CURLE_PARTIAL_FILE, "Inner libCurl error(18): \"Transfer closed. ", std::nullopt},
      {refused, 0, CURLE_COULDNT_CONNECT, "Inner libCurl error(7): \"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    http_request_data_helper helper(kRoomy);
    ASSERT_TRUE(helper.Start(c.url.c_str(), HTTP_REQUEST_GET, 0));
    helper.Wait(-1);
    const AlertPtr error = helper.GetError();
    const http_exception* http = AsHttpError(error);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->GetStatusCode(), c.status);
    EXPECT_EQ(http->GetCurlCode(), c.curlCode);
    EXPECT_EQ(String(http->Message()).substr(0, c.message.size()), String(c.message.c_str()));
    if (c.body) {
      EXPECT_EQ(Body(helper), *c.body);
    }
  }
}

// An answer that passes the limit fails the request, whatever length it
// announced, and its memory goes back: the process grows by little more
// than the limit, never by the answer.
TEST(HttpRequestDataHelperTest, AnAnswerPastTheLimitFailsTheRequest) {
  constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;
  constexpr std::uint64_t kFlood = std::uint64_t{64} << 20;
  const struct {
    const char* why;
    std::uint64_t size;
    std::optional<std::uint64_t> announced;
    bool fails;
  } cases[] = {
      {"no length", kFlood, std::nullopt, true},
      {"its true length", kFlood, kFlood, true},
      {"a length far beyond the body", kFlood, std::uint64_t{8} << 30, true},
      {"a length under the limit, then more", kFlood, kLimit, false},
      {"exactly the limit", kLimit, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing::FloodHttpServer server(c.size, c.announced);
    const testing::PeakMemoryGrowth growth;
    ASSERT_TRUE(growth.IsReset());
    http_request_data_helper helper(kLimit);
    ASSERT_TRUE(helper.Start(server.Url("/update").c_str(), HTTP_REQUEST_GET, 0));
    helper.Wait(-1);
    const AlertPtr error = helper.GetError();
    if (c.fails) {
      const http_exception* http = AsHttpError(error);
      ASSERT_NE(http, nullptr);
      EXPECT_EQ(http->GetCurlCode(), CURLE_FILESIZE_EXCEEDED);
      EXPECT_EQ(http->GetStatusCode(), 0);
      EXPECT_EQ(http->Message(), String(L"Inner libCurl error(63): \"Maximum file size exceeded\"."));
      EXPECT_EQ(helper.GetData(nullptr, 0, 0), 0u);
    } else {
      // The announced length ends the body; the rest is never read.
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(helper.GetData(nullptr, 0, 0), kLimit);
    }
    EXPECT_LT(growth.Bytes(), 200u << 20);
  }
}

TEST(HttpRequestDataHelperTest, PostModeSendsTheQueryAsTheBody) {
  HttpFixtureServer server;
  server.Answer("/form", FixtureResponse::Text("ok"));
  const struct {
    HTTP_REQUEST_MODE mode;
    const char* target;
    const char* method;
    const char* sentTarget;
    const char* sentBody;
  } cases[] = {
      {HTTP_REQUEST_POST, "/form?a=1&&b&=c&d=", "POST", "/form", "a=1&b=&d="},
      {HTTP_REQUEST_POST, "/form?q=a%20b&r=x=y", "POST", "/form", "q=a%2520b&r=x%3Dy"},
      {HTTP_REQUEST_POST, "/form?x=1?2", "POST", "/form", "x=1%3F2"},
      {HTTP_REQUEST_POST, "/form", "GET", "/form", ""},
      {HTTP_REQUEST_GET, "/form?a=1", "GET", "/form?a=1", ""},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    http_request_data_helper helper(kRoomy);
    ASSERT_TRUE(helper.Start(server.Url(c.target).c_str(), c.mode, 0));
    helper.Wait(-1);
    EXPECT_EQ(helper.GetError(), nullptr);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), ++count);
    EXPECT_EQ(requests.back().method, c.method);
    EXPECT_EQ(requests.back().target, c.sentTarget);
    EXPECT_EQ(requests.back().body, c.sentBody);
  }
}

TEST(HttpRequestDataHelperTest, ARunningRequestRefusesAStartAndStopsOnRequest) {
  HttpFixtureServer server;
  server.Answer("/silent", FixtureResponse::Silent());
  http_request_data_helper helper(kRoomy);
  ASSERT_TRUE(helper.Start(server.Url("/silent").c_str(), HTTP_REQUEST_GET, 0));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_FALSE(helper.IsFinished());
  EXPECT_FALSE(helper.Start(server.Url("/silent").c_str(), HTTP_REQUEST_GET, 0));

  helper.RequestStop(true);
  EXPECT_TRUE(helper.IsFinished());
  const AlertPtr error = helper.GetError();
  const http_exception* http = AsHttpError(error);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->GetCurlCode(), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Signals when the whole helper is gone: a first base is destroyed last.
struct DeletionSignal {
  std::promise<void> deleted;
  ~DeletionSignal() { deleted.set_value(); }
};
class ObservedHelper : public DeletionSignal, public http_request_data_helper {
 public:
  ObservedHelper() : http_request_data_helper(kRoomy) {}
};

// Cannot finish before the test lets it: its worker waits on the way out.
class HeldHelper : public ObservedHelper {
 public:
  explicit HeldHelper(std::shared_future<void> release) : release_(std::move(release)) {}
  void onCompleteUnlocked() override {
    release_.wait();
    ObservedHelper::onCompleteUnlocked();
  }

 private:
  std::shared_future<void> release_;
};

TEST(HttpRequestDataHelperTest, ReleaseDeletesTheHelperNowOrLater) {
  HttpFixtureServer server;
  server.Answer("/doc", FixtureResponse::Text("done"));
  server.Answer("/silent", FixtureResponse::Silent());

  auto* finished = new ObservedHelper;
  std::future<void> finishedGone = finished->deleted.get_future();
  ASSERT_TRUE(finished->Start(server.Url("/doc").c_str(), HTTP_REQUEST_GET, 0));
  finished->Wait(-1);
  finished->Release(100);
  // A finished helper is deleted before Release returns.
  EXPECT_EQ(finishedGone.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  // A helper that does not stop within the wait is deleted on another thread.
  std::promise<void> release;
  auto* stalled = new HeldHelper(release.get_future().share());
  std::future<void> stalledGone = stalled->deleted.get_future();
  ASSERT_TRUE(stalled->Start(server.Url("/silent").c_str(), HTTP_REQUEST_GET, 0));
  ASSERT_TRUE(server.WaitForRequests(2));
  stalled->Release(0);
  // Its use of libcurl is taken before Release returns, not whenever its
  // thread first runs (that may be while the process exits): the process
  // giving up its own use does not clean libcurl up under it.
  CurlGlobalGuard& guard = CurlGlobalGuard::Instance();
  guard.Release();
  EXPECT_EQ(GetCurlGlobalInitResult(), CURLE_OK);
  release.set_value();
  EXPECT_EQ(stalledGone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The process takes its use back for the tests that follow.
  EXPECT_EQ(guard.Acquire(), CURLE_OK);
}

}  // namespace
}  // namespace zm::http

/*
 * Drives curl_http_request against a local fixture server and checks both ends: the request that
 * arrives and the callbacks, codes and texts the caller gets. Perform takes a request description,
 * a callback object and a user pointer, and returns false on failure, after which GetErrorText
 * gives the code and its text. The Recorder stands in for the caller: it feeds uploads, collects
 * what is received and can refuse any step. Transfers need libcurl's global state, which
 * CurlGlobalGuard holds, so the test that releases it must acquire it again.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "Base/Http/CurlDefaults.h"
#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/CurlHttpRequest.h"
#include "ExpectFixedHeaders.h"
#include "support/Servers/HttpFixtureServer.h"

namespace zm::http {
namespace {

using testing::FixtureResponse;
using testing::HttpFixtureServer;

// Records the callbacks of one transfer and refuses them on request.
class Recorder : public http_request_callback {
 public:
  bool IsStopRequested(curl_http_request&, void*) override { return stop; }
  bool OnSendData(curl_http_request&, void*, char* buffer, std::size_t size, std::size_t& written) override {
    // Hands out at most four bytes per call, so a body needs several calls. The 22 bytes of
    // "pulled in small pieces" go out as five blocks of 4 and one of 2, and the next call writes
    // 0, which ends the upload.
    written = std::min({size, upload.size() - uploaded, std::size_t{4}});
    upload.copy(buffer, written, uploaded);
    uploaded += written;
    return acceptSend;
  }
  bool OnReceiveInfo(curl_http_request& request, void* user) override {
    events += "I";
    userSeen = user;
    // The status must already be readable inside this callback, before any of the body has been
    // delivered.
    request.GetInfo(HTTP_INFO_RESPONSE_CODE, statusAtInfo);
    return acceptInfo;
  }
  bool OnReceiveData(curl_http_request&, void*, const char* data, std::size_t size) override {
    // libcurl may split a body into any number of blocks, so a run of them is noted once to keep
    // the expected text stable.
    if (events.empty() || events.back() != 'D') events += "D";
    received.append(data, size);
    return acceptData;
  }

  bool stop = false;
  bool acceptSend = true;
  bool acceptInfo = true;
  bool acceptData = true;
  std::string upload;
  std::size_t uploaded = 0;
  std::string events;  // "I" per head, "D" per run of blocks
  std::string received;
  std::int64_t statusAtInfo = 0;
  void* userSeen = nullptr;
};

class CurlHttpRequestTest : public ::testing::Test {
 protected:
  http_request_info Info(const std::string& target, HTTP_REQUEST_MODE mode = HTTP_REQUEST_GET) {
    http_request_info info;
    info.SetUrl(server_.Url(target).c_str());
    info.SetMode(mode);
    return info;
  }

  HttpFixtureServer server_;
  curl_http_request request_;
  Recorder recorder_;
};

TEST_F(CurlHttpRequestTest, FetchesADocumentWithTheFixedHeaders) {
  FixtureResponse answer = FixtureResponse::Text("<doc>hello</doc>");
  answer.headers = {{"Content-Type", "text/xml"}};
  server_.Answer("/doc", answer);
  http_request_info info = Info("/doc?x=1");
  info.AddHeader("X-Extra: one");
  // This repeats one of the fixed headers on purpose, to see that the fixed line still comes
  // first.
  info.AddHeader("Accept: text/plain");

  ASSERT_TRUE(request_.Perform(info, &recorder_, &recorder_));
  EXPECT_EQ(recorder_.events, "ID");
  EXPECT_EQ(recorder_.statusAtInfo, 200);
  // The user pointer has to reach the callbacks unchanged.
  EXPECT_EQ(recorder_.userSeen, &recorder_);
  EXPECT_EQ(recorder_.received, "<doc>hello</doc>");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/doc?x=1");
  // The fixed lines come first even when an extra line repeats one of them.
  ExpectFixedHeaders(sent, "zm::http::curl_http_request 1.1");
  EXPECT_LT(sent.HeaderIndex("Connection"), sent.HeaderIndex("X-Extra"));
  EXPECT_EQ(sent.Header("X-Extra"), "one");

  std::int64_t code = 0;
  std::int64_t port = 0;
  std::int64_t length = 0;
  std::string type;
  std::string address;
  EXPECT_TRUE(request_.GetInfo(HTTP_INFO_RESPONSE_CODE, code));
  EXPECT_TRUE(request_.GetInfo(HTTP_INFO_CONTENT_TYPE, type));
  EXPECT_TRUE(request_.GetInfo(HTTP_INFO_CONTENT_LENGTH, length));
  EXPECT_TRUE(request_.GetInfo(HTTP_INFO_PRIMARY_IP, address));
  EXPECT_TRUE(request_.GetInfo(HTTP_INFO_PRIMARY_PORT, port));
  EXPECT_EQ(code, 200);
  EXPECT_EQ(type, "text/xml");
  // <doc>hello</doc> has 5 + 5 + 6 = 16 bytes.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(port, server_.Port());
  // A number that names no item is refused, and so is a known item asked for with the wrong type:
  // the address as a number or the status as text.
  EXPECT_FALSE(request_.GetInfo(5, code));
  EXPECT_FALSE(request_.GetInfo(HTTP_INFO_PRIMARY_IP, code));
  EXPECT_FALSE(request_.GetInfo(HTTP_INFO_RESPONSE_CODE, type));
}

TEST_F(CurlHttpRequestTest, ModesChooseTheVerbAndBody) {
  server_.Answer("/form", FixtureResponse::Text("ok"));
  const struct {
    HTTP_REQUEST_MODE mode;
    const char* body;
    const char* upload;
    bool headOnly;
    const char* method;
    const char* sentBody;
    const char* transferEncoding;
  } cases[] = {
      {HTTP_REQUEST_POST, "", "", false, "GET", "", ""},
      {HTTP_REQUEST_POST, "a=1&b=%20", "", false, "POST", "a=1&b=%20", ""},
      {HTTP_REQUEST_GET, "ignored", "", false, "GET", "", ""},
      {HTTP_REQUEST_UPLOAD, "", "pulled in small pieces", false, "POST", "pulled in small pieces", "chunked"},
      {HTTP_REQUEST_GET, "", "", true, "HEAD", "", ""},
  };
  // The server keeps the requests of earlier rows, so the total must grow by exactly one per row.
  // A retry or a second request would show here.
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.body);
    // A POST with an empty body goes out as GET, and a body given with GET is not sent. An upload
    // has no length known in advance, so it is sent as POST in chunks.
    http_request_info info = Info("/form", c.mode);
    info.SetBody(c.body);
    info.head_only = c.headOnly;
    Recorder recorder;
    recorder.upload = c.upload;
    ASSERT_TRUE(request_.Perform(info, &recorder, &recorder));
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), ++count);
    EXPECT_EQ(requests.back().method, c.method);
    EXPECT_EQ(requests.back().body, c.sentBody);
    EXPECT_EQ(requests.back().Header("Transfer-Encoding"), c.transferEncoding);
    // A head-only answer reports its head once, after the transfer, and no data.
    EXPECT_EQ(recorder.events, c.headOnly ? "I" : "ID");
  }
}

TEST_F(CurlHttpRequestTest, RefusalsAbortWithTheirCodes) {
  server_.Answer("/doc", FixtureResponse::Text("body"));
  server_.Answer("/silent", FixtureResponse::Silent());
  const struct {
    const char* name;
    const char* target;
    HTTP_REQUEST_MODE mode;
    bool headOnly;
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    void (*refuse)(Recorder&);
    std::int32_t code;
  } cases[] = {
      // A stop request ends even a transfer that receives nothing.
      {"stop", "/silent", HTTP_REQUEST_GET, false, [](Recorder& r) { r.stop = true; }, CURLE_ABORTED_BY_CALLBACK},
      {"head", "/doc", HTTP_REQUEST_GET, false, [](Recorder& r) { r.acceptInfo = false; }, CURLE_WRITE_ERROR},
      {"data", "/doc", HTTP_REQUEST_GET, false, [](Recorder& r) { r.acceptData = false; }, CURLE_WRITE_ERROR},
      {"head only", "/doc", HTTP_REQUEST_GET, true, [](Recorder& r) { r.acceptInfo = false; },
       CURLE_ABORTED_BY_CALLBACK},
      {"send", "/doc", HTTP_REQUEST_UPLOAD, false,
       [](Recorder& r) {
         r.upload = "x";
         r.acceptSend = false;
       },
       CURLE_ABORTED_BY_CALLBACK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_request_info info = Info(c.target, c.mode);
    info.head_only = c.headOnly;
    Recorder recorder;
    c.refuse(recorder);
    // The same request object serves all rows, so a refused transfer must not spoil the next one.
    // For a head-only request the refusal comes after the transfer, so its code is that of an
    // abort and not of a write error.
    EXPECT_FALSE(request_.Perform(info, &recorder, &recorder));
    std::string text;
    EXPECT_EQ(request_.GetErrorText(text), c.code);
    EXPECT_EQ(text, FormatCurlErrorText(c.code, 0));
  }
}

TEST_F(CurlHttpRequestTest, OnlyHttpAndHttpsAreFollowed) {
  server_.Answer("/doc", FixtureResponse::Text("target"));
  const auto redirect = [](const std::string& location) {
    FixtureResponse answer = FixtureResponse::Text("", 302);
    answer.headers = {{"Location", location}};
    return answer;
  };
  server_.Answer("/to-doc", redirect("/doc"));
  server_.Answer("/to-file", redirect("file:///etc/passwd"));
  server_.Answer("/to-ftp", redirect("ftp://127.0.0.1/x"));
  // This answer points to itself, so the transfer ends just because the number of redirects is
  // limited.
  server_.Answer("/loop", redirect("/loop"));
  const struct {
    std::string url;
    std::int32_t code;
  } cases[] = {
      {server_.Url("/to-doc"), CURLE_OK},
      {server_.Url("/to-file"), CURLE_UNSUPPORTED_PROTOCOL},
      {server_.Url("/to-ftp"), CURLE_UNSUPPORTED_PROTOCOL},
      {server_.Url("/loop"), CURLE_TOO_MANY_REDIRECTS},
      {"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    http_request_info info;
    info.SetUrl(c.url.c_str());
    Recorder recorder;
    // The last row names a file directly, without a redirect: the first address is held to the
    // same protocols as those that follow.
    EXPECT_EQ(request_.Perform(info, &recorder, nullptr), c.code == CURLE_OK);
    std::string text;
    EXPECT_EQ(request_.GetErrorText(text), c.code);
    // On a refusal no data may have reached the caller, not even the content of the local file.
    EXPECT_EQ(recorder.received, c.code == CURLE_OK ? "target" : "");
  }
}

TEST_F(CurlHttpRequestTest, ErrorTexts) {
  // The expected texts take libcurl's own wording at run time, so they stay right when another
  // libcurl version words it differently.
  const std::string timedOut = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
  const struct {
    std::int32_t code;
    std::int32_t timeout;
    std::string text;
  } cases[] = {
      {CURLE_PARTIAL_FILE, 20, std::string("Transfer closed. ") + curl_easy_strerror(CURLE_PARTIAL_FILE)},
      {CURLE_OPERATION_TIMEDOUT, 0, "Operation too slow. Less than 1 bytes/sec. " + timedOut},
      {CURLE_OPERATION_TIMEDOUT, 20,
       "Operation too slow. Less than 1 bytes/sec transferred the last 20 seconds. " + timedOut},
      {CURLE_COULDNT_CONNECT, 20, curl_easy_strerror(CURLE_COULDNT_CONNECT)},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCurlErrorText(c.code, c.timeout), c.text) << c.code;
}

TEST_F(CurlHttpRequestTest, CutAndTimedOutTransfersReportTheirCodes) {
  FixtureResponse cut = FixtureResponse::Text(std::string(1000, 'x'));
  // The server closes after 200 of the 1000 bytes, so libcurl knows that the body is incomplete.
  cut.cutAfter = 200;
  server_.Answer("/cut", cut);
  server_.Answer("/silent", FixtureResponse::Silent());

  EXPECT_FALSE(request_.Perform(Info("/cut"), &recorder_, nullptr));
  std::string text;
  EXPECT_EQ(request_.GetErrorText(text), CURLE_PARTIAL_FILE);
  EXPECT_EQ(text, FormatCurlErrorText(CURLE_PARTIAL_FILE, 0));

  http_request_info info = Info("/silent");
  // One second keeps the test short, and the same number must turn up in the error text.
  info.SetTimeout(1);
  // Perform has to work without a callback object as well.
  EXPECT_FALSE(request_.Perform(info, nullptr, nullptr));
  EXPECT_EQ(request_.GetErrorText(text), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(text, FormatCurlErrorText(CURLE_OPERATION_TIMEDOUT, 1));
}

TEST_F(CurlHttpRequestTest, NoTransferAfterTheGuardsLastRelease) {
  server_.Answer("/doc", FixtureResponse::Text("body"));
  CurlGlobalGuard& guard = CurlGlobalGuard::Instance();
  // This gives up the process's last use, after which libcurl counts as not initialised.
  guard.Release();
  EXPECT_EQ(GetCurlGlobalInitResult(), CURLE_FAILED_INIT);
  EXPECT_FALSE(request_.Perform(Info("/doc"), &recorder_, nullptr));
  std::string text;
  EXPECT_EQ(request_.GetErrorText(text), CURLE_FAILED_INIT);
  std::int64_t code = 0;
  // No transfer took place, so there is no status to report, and the server must not have seen a
  // request.
  EXPECT_FALSE(request_.GetInfo(HTTP_INFO_RESPONSE_CODE, code));
  EXPECT_TRUE(server_.Requests().empty());

  // The process keeps its own use again for the tests that follow.
  EXPECT_EQ(guard.Acquire(), CURLE_OK);
  // The request object was created before the release and still works once the guard is held
  // again.
  EXPECT_TRUE(request_.Perform(Info("/doc"), &recorder_, nullptr));
}

// Without a cap the piece is large; under a cap it is a hundredth of a
// second's worth, never below libcurl's default and never above the large one.
TEST(CurlDefaultsTest, ReceivePiecesFollowTheSpeedCap) {
  const struct {
    std::uint64_t cap;
    long piece;
  } cases[] = {
      {0, kReceiveBufferSize},
      {1024, 16 << 10},
      {1638400, 16 << 10},
      {10000000, 100000},
      {std::uint64_t{1} << 40, kReceiveBufferSize},
  };
  // A cap of 1024 gives 10 bytes and is raised to 16384, 1638400 gives exactly 16384, and 10000000
  // gives 100000 unchanged. A cap of 2 to the power of 40 gives far more than the large piece and
  // is cut to it.
  for (const auto& c : cases) EXPECT_EQ(ReceiveBufferSize(c.cap), c.piece) << c.cap;
}

}  // namespace
}  // namespace zm::http

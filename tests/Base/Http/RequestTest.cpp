/*
 * Drives Request against a local HTTP server and checks what goes over the wire, what the callback
 * hears and what the getters report afterwards. A test sets an answer on the fixture server, sends
 * with Record as the callback and a Trace as its user pointer, and waits for the done state.
 * Record fills the Trace while the transfer runs, so states and data are compared only after
 * WaitDone, or after the request was closed or destroyed. The last tests cover idle time on a fake
 * clock and the percent encoding of texts and parameter lists.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "Base/Http/CurlGlobalGuard.h"
#include "Base/Http/Request.h"
#include "Base/Http/UrlEncode.h"
#include "ExpectFixedHeaders.h"
#include "support/FakeClock.h"
#include "support/Servers/HttpFixtureServer.h"

namespace zm::http {
namespace {

using testing::FixtureResponse;
using testing::HttpFixtureServer;

// What the callback saw: the states of its calls (a run of blocks counts
// once) and the data.
struct Trace {
  std::mutex mutex;
  // One digit per state. The expectations below fix info as 4, data as 5 and done as 6, so "456"
  // is an answer with a body and "6" one that went straight to done.
  std::string states;
  std::string data;
  // The default matches no state the callback is expected to see, so Record accepts everything
  // unless a test picks a state.
  REQUEST_STATE refuseIn = REQUEST_STATE_NONE;
  std::promise<void> done;

  // Works once per Trace, since a second get_future on the same promise throws. The time limit
  // turns a transfer that never finishes into a failed assertion.
  bool WaitDone() { return done.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
};

// Returning 0 asks the request to abort, 1 lets it go on. The data pointer may be null in calls
// that only report a state.
int Record(Request* request, void* user, const char* data, std::size_t size) {
  auto* trace = static_cast<Trace*>(user);
  std::lock_guard<std::mutex> lock(trace->mutex);
  const REQUEST_STATE state = request->GetState();
  const char digit = static_cast<char>('0' + state);
  if (trace->states.empty() || trace->states.back() != digit) trace->states += digit;
  if (data) trace->data.append(data, size);
  // A promise can be set only once, so this relies on done being reported a single time.
  if (state == REQUEST_STATE_DONE) trace->done.set_value();
  return state == trace->refuseIn ? 0 : 1;
}

class RequestTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is sent when libcurl's
  // global setup failed.
  void SetUp() override { ASSERT_EQ(GetCurlGlobalInitResult(), CURLE_OK); }

  // In Send(Url(...).c_str(), ...) the String behind the pointer lives only until that statement
  // ends.
  String Url(const std::string& target) { return String(server_.Url(target).c_str()); }

  HttpFixtureServer server_;
};

TEST_F(RequestTest, GetsWithHeadersAndReportsEachStage) {
  FixtureResponse file = FixtureResponse::Text("0123456789abcdef");
  file.ranges = true;
  file.headers = {{"Content-Type", "application/octet-stream"}};
  server_.Answer("/volume", file);

  // Declared before the Request so that it is destroyed after it: ending a request can still call
  // back into the Trace.
  Trace trace;
  Request request(7);
  // Asks for bytes 5 to 15 of the 16, so the content length and the received count are both 11.
  request.AddHeader(L"Range: bytes=5-");
  ASSERT_TRUE(request.Send(Url("/volume").c_str(), INET_VERB_GET, &Record, &trace));
  ASSERT_TRUE(trace.WaitDone());

  EXPECT_EQ(trace.states, "456");
  EXPECT_EQ(trace.data, "56789abcdef");
  EXPECT_EQ(request.GetId(), 7);
  EXPECT_EQ(request.GetState(), REQUEST_STATE_DONE);
  EXPECT_EQ(request.GetResponseCode(), 200);  // the 206 of the range
  EXPECT_EQ(request.GetContentLength(), 11u);
  EXPECT_EQ(request.GetContentType(), L"application/octet-stream");
  EXPECT_EQ(request.GetCurlCode(), CURLE_OK);
  String address;
  // Starts at a value the check for 0 or more rejects, so the test fails if GetTransferInfo leaves
  // it alone.
  std::int64_t duration = -1;
  std::uint64_t received = 0;
  request.GetTransferInfo(address, duration, received);
  EXPECT_EQ(address, String::Format(L"127.0.0.1:%d", static_cast<int>(server_.Port())));
  EXPECT_GE(duration, 0);
  EXPECT_EQ(received, 11u);

  const auto sent = server_.Requests().at(0);
  EXPECT_EQ(sent.method, "GET");
  ExpectFixedHeaders(sent, "zm::http::CurlRequest 1.0");
  EXPECT_LT(sent.HeaderIndex("Connection"), sent.HeaderIndex("Range"));
}

TEST_F(RequestTest, AnswersAndTheirOutcomes) {
  FixtureResponse chunked = FixtureResponse::Text("abcdefghij");
  chunked.chunked = true;
  chunked.chunkSize = 3;
  FixtureResponse closing = FixtureResponse::Text("until the end");
  closing.closeDelimited = true;
  // A length of 4 GiB and more is kept whole: ten bytes do not complete it.
  FixtureResponse huge = FixtureResponse::Text("0123456789");
  // 4294967306 is 2^32 + 10: cut to 32 bits it would read 10, match the body and pass for a
  // complete answer.
  huge.headers = {{"Content-Length", "4294967306"}};
  huge.closeDelimited = true;
  FixtureResponse toFile = FixtureResponse::Text("", 302);
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  // The transfer's result is separate from the HTTP code: a 404 whose body arrives whole still
  // ends in CURLE_OK. A 204 is reported as 200, a length the server does not announce as 0, and an
  // answer without a body reaches the callback in the done state alone.
  const struct {
    const char* name;
    FixtureResponse answer;
    std::int32_t code;
    std::uint64_t length;
    const char* states;
    const char* data;
    std::int32_t result;
  } cases[] = {
      {"length in one block", FixtureResponse::Text("0123456789"), 200, 10, "456", "0123456789", CURLE_OK},
      {"no content", FixtureResponse::Text("", 204), 200, 0, "6", "", CURLE_OK},
      {"not found", FixtureResponse::Text("nope", 404), 404, 4, "456", "nope", CURLE_OK},
      {"chunked", chunked, 200, 0, "456", "abcdefghij", CURLE_OK},
      {"ends with the connection", closing, 200, 0, "456", "until the end", CURLE_OK},
      {"4 GiB announced", huge, 200, 4294967306u, "456", "0123456789", CURLE_PARTIAL_FILE},
      {"redirect to a file", toFile, 302, 0, "6", "", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Answer("/doc", c.answer);
    Trace trace;
    Request request(1);
    ASSERT_TRUE(request.Send(Url("/doc").c_str(), INET_VERB_GET, &Record, &trace));
    ASSERT_TRUE(trace.WaitDone());
    EXPECT_EQ(trace.states, c.states);
    EXPECT_EQ(trace.data, c.data);
    EXPECT_EQ(request.GetResponseCode(), c.code);
    EXPECT_EQ(request.GetContentLength(), c.length);
    EXPECT_EQ(request.GetCurlCode(), c.result);
  }
}

TEST_F(RequestTest, VerbsAndParameters) {
  server_.Answer("/p", FixtureResponse::Text("ok"));
  // A POST without parameters goes out as a GET, and a HEAD drops its parameters.
  const struct {
    INET_VERB verb;
    bool params;
    const char* method;
    const char* target;
    const char* body;
  } cases[] = {
      {INET_VERB_GET, true, "GET", "/p?a=1%2d2&b=x%20y", ""},
      {INET_VERB_POST, true, "POST", "/p", "a=1%2d2&b=x%20y"},
      {INET_VERB_POST, false, "GET", "/p", ""},
      {INET_VERB_HEAD, true, "HEAD", "/p", ""},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + std::to_string(c.verb));
    Trace trace;
    Request request(2);
    if (c.params) {
      // Added with b first, yet a leads in the expected query: parameters go out sorted by name,
      // not in the order of the calls.
      request.AddParam(L"b", L"x y");
      request.AddParam(L"a", L"1-2");
    }
    ASSERT_TRUE(request.Send(Url("/p").c_str(), c.verb, &Record, &trace));
    ASSERT_TRUE(trace.WaitDone());
    EXPECT_EQ(request.GetCurlCode(), CURLE_OK);
    const auto requests = server_.Requests();
    // The server keeps the requests of earlier cases, so the total must grow by exactly one per
    // Send before back() can stand for this case.
    ASSERT_EQ(requests.size(), ++count);
    EXPECT_EQ(requests.back().method, c.method);
    EXPECT_EQ(requests.back().target, c.target);
    EXPECT_EQ(requests.back().body, c.body);
    if (c.verb == INET_VERB_HEAD) {
      // The head lines arrive as data, all of them.
      EXPECT_EQ(trace.data.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << trace.data;
      EXPECT_NE(trace.data.find("Content-Length: 2\r\n"), std::string::npos) << trace.data;
    } else {
      EXPECT_EQ(trace.data, "ok");
    }
  }
}

TEST_F(RequestTest, ACallbackAbortsWithItsAnswer) {
  server_.Answer("/doc", FixtureResponse::Text(std::string(100000, 'x')));
  // A refusal in the info state skips the data state, hence "46". In both cases the done call
  // still comes, and the refusal shows up as a write error.
  const struct {
    REQUEST_STATE refuseIn;
    const char* states;
  } cases[] = {
      {REQUEST_STATE_INFO, "46"},
      {REQUEST_STATE_DATA, "456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.states);
    Trace trace;
    trace.refuseIn = c.refuseIn;
    Request request(3);
    ASSERT_TRUE(request.Send(Url("/doc").c_str(), INET_VERB_GET, &Record, &trace));
    ASSERT_TRUE(trace.WaitDone());
    EXPECT_EQ(trace.states, c.states);
    EXPECT_EQ(request.GetCurlCode(), CURLE_WRITE_ERROR);
  }
}

TEST_F(RequestTest, CloseOrDestructionEndsARequestThatReceivesNothing) {
  server_.Answer("/silent", FixtureResponse::Silent());
  std::size_t count = 0;
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "close" : "destroy");
    Trace trace;
    {
      Request request(4);
      ASSERT_TRUE(request.Send(Url("/silent").c_str(), INET_VERB_GET, &Record, &trace));
      // Waits until the server has the request, so that a transfer under way is ended. The count
      // runs on because both rounds share one server.
      ASSERT_TRUE(server_.WaitForRequests(++count));
      EXPECT_EQ(request.GetState(), REQUEST_STATE_NONE);
      if (close) {
        request.Close();
        // Checked without any wait: the state is already done when Close returns. WaitDone would
        // be no use here, as the silenced callback never sets the promise.
        EXPECT_EQ(request.GetState(), REQUEST_STATE_DONE);
        EXPECT_EQ(request.GetCurlCode(), CURLE_WRITE_ERROR);
      }
    }
    // Close silences the callback, the last call included; destruction does not.
    EXPECT_EQ(trace.states, close ? "" : "6");
  }
}

TEST_F(RequestTest, NothingIsSentWithoutAUrl) {
  Trace trace;
  Request request(6);
  EXPECT_FALSE(request.Send(L"", INET_VERB_GET, &Record, &trace));
  EXPECT_FALSE(request.Send(nullptr, INET_VERB_GET, &Record, &trace));
  EXPECT_EQ(request.GetState(), REQUEST_STATE_NONE);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RequestTest, IdleSecondsFollowTheClock) {
  // Set up before the Request so that idle time is counted on this clock from the start. It runs
  // in milliseconds: 29000 more make 29 seconds.
  testing::FakeClock clock(10000);
  Request request(8);
  EXPECT_EQ(request.GetIdleSeconds(), 0);
  clock.Advance(29000);
  EXPECT_EQ(request.GetIdleSeconds(), 29);
}

TEST(UrlEncodeTest, EncodesBytesOutsideTheKeptSet) {
  // Text is encoded byte by byte from its UTF-8 form, with lower-case hex digits: U+00E9 gives the
  // two bytes c3 a9, U+1F600 gives four. Hyphen, underscore and dot are encoded as well, although
  // many URL encoders keep them.
  const struct {
    const wchar_t* text;
    const wchar_t* encoded;
  } cases[] = {
      {L"", L""},
      {L"AZaz09", L"AZaz09"},
      {L"~!*()'", L"~!*()'"},
      {L"x y", L"x%20y"},
      {L"-_.", L"%2d%5f%2e"},
      {L"a=b&c/d?", L"a%3db%26c%2fd%3f"},
      {L"\u00e9", L"%c3%a9"},
      {L"\U0001F600", L"%f0%9f%98%80"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << String(c.text).ToUtf8();

  EXPECT_EQ(BuildQuery({}), L"");
  EXPECT_EQ(BuildQuery({{L"b", L"x y"}, {L"a", L"1-2"}}), L"a=1%2d2&b=x%20y");
  EXPECT_EQ(BuildQuery({{L"k", L""}}), L"k=");
}

}  // namespace
}  // namespace zm::http

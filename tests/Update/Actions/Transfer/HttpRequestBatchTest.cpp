// HTTP request batches against the loopback fixture server.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Update/Actions/Foundation/Alerts/FileAlerts.h"
#include "Update/Actions/Foundation/Alerts/HttpRequestAlerts.h"
#include "Update/Actions/Transfer/ActionHttpDataRequests.h"
#include "Update/Actions/Transfer/ActionHttpFileRequests.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"
#include "support/Servers/HttpFixtureServer.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::ReadBytes;
using testing::WriteBytes;

// Steps batches of HTTP requests by hand against a loopback server and compares what they report,
// store and log. A test sets an answer per path and prepares requests, which get ids counting up
// from 1; Run then steps the batch until every record is closed. Describe turns each alert into a
// line of text, so a whole run compares as a list of strings. Data requests keep their bodies in
// memory, while file requests write to disk and ask by Range for what is missing. Loops are
// limited by the real clock, and the fake clock is moved where a timeout is tested.
std::string Bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // The offset is (i * 7) % 251, so with 'a' (97) the bytes start 97, 104, 111, and index 36 gives
  // 252 % 251 = 1, hence 98. The pattern repeats every 251 bytes, which lines up with no
  // power-of-two buffer, so a lost or shifted block shows up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// With ranges set the server answers a Range header with the part asked for; a plain Text answer
// sends the whole body regardless. The resume cases rely on that difference.
FixtureResponse Ranged(const std::string& body) {
  FixtureResponse response = FixtureResponse::Text(body);
  response.ranges = true;
  return response;
}

// One line per alert: "<what> #<id>" and the figures that tell outcomes apart.
std::string Describe(const Alert& alert) {
  // An alert of none of the types below ends with its id, as in "http request timed out #1".
  std::string line = String(alert.What()).ToUtf8() + " #" + std::to_string(HttpRequestIdOf(alert.GetContext()));
  if (const auto* error = dynamic_cast<const http_request_error*>(&alert))
    line += " status " + std::to_string(error->GetStatusCode()) + " code " + std::to_string(error->GetResultCode());
  if (const auto* complete = dynamic_cast<const http_request_complete_alert*>(&alert))
    line += " bytes " + std::to_string(complete->GetReceivedBytes());
  if (const auto* file = dynamic_cast<const file_create_error*>(&alert))
    line += " error " + std::to_string(file->GetErrorCode());
  return line;
}

// The base supplies folder_ and log_, which the tests use for target files and for the lines the
// batch logs.
class HttpRequestBatchTest : public testing::GlobalConfigTest {
 protected:
  std::wstring Url(const std::string& path) const { return String(server_.Url(path).c_str()); }
  std::string File(const std::string& name) const { return (folder_.path() / name).string(); }
  std::wstring WideFile(const std::string& name) const { return String(File(name).c_str()); }

  // Steps the batch as its owner does until every request is closed;
  // returns the alerts posted, described.
  std::vector<std::string> Run(ActionHttpRequests& batch) {
    std::vector<std::string> alerts;
    // Thirty seconds of real time. Run does not advance clock_, so a request can't time out on the
    // fake clock while it is being stepped here.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      batch.Step();
      // Taken before the check for closed requests, so the alerts of the last step are not lost.
      Take(batch, alerts);
      if (AllClosed(batch)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(AllClosed(batch));
    return alerts;
  }
  static void Take(ActionHttpRequests& batch, std::vector<std::string>& alerts) {
    for (AlertPtr alert = batch.PopAlert(); alert; alert = batch.PopAlert()) alerts.push_back(Describe(*alert));
  }
  // Walks the ids from 1 up to the first one not found. A batch without requests therefore counts
  // as closed, and requests behind a removed id are not looked at.
  static bool AllClosed(ActionHttpRequests& batch) {
    for (std::uint32_t id = 1; batch.FindRequest(id); ++id)
      if (batch.FindRequest(id)->state.load() != HttpRequestRecord::STATE_CLOSED) return false;
    return true;
  }

  testing::FakeClock clock_{5000};
  testing::HttpFixtureServer server_;
};

TEST_F(HttpRequestBatchTest, RunsItsRequestsOneAtATimeInIdOrder) {
  ActionHttpDataRequests empty(L"empty");
  empty.Step();
  // A batch with no requests is done after a single step, with no time passing.
  EXPECT_TRUE(empty.IsDone());

  // The empty body in the middle must complete like the others and must not hold up the third
  // request.
  const std::vector<std::string> bodies{Bytes(3000, 'a'), "", Bytes(70000, 'c')};
  server_.Answer("/a", FixtureResponse::Text(bodies[0]));
  server_.Answer("/b", FixtureResponse::Text(bodies[1]));
  server_.Answer("/c", FixtureResponse::Text(bodies[2]));
  ActionHttpDataRequests batch(L"batch");
  EXPECT_EQ(1u, batch.PrepareRequest(Url("/a").c_str(), http::INET_VERB_GET));
  EXPECT_EQ(2u, batch.PrepareRequest(Url("/b").c_str(), http::INET_VERB_GET));
  EXPECT_EQ(3u, batch.PrepareRequest(Url("/c").c_str(), http::INET_VERB_GET));

  std::vector<std::string> alerts;
  // The loop of Run is written out here because the states have to be looked at between two steps.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!AllClosed(batch) && std::chrono::steady_clock::now() < limit) {
    batch.Step();
    int running = 0;
    for (std::uint32_t id = 1; id <= 3; ++id)
      running += batch.FindRequest(id)->state.load() == HttpRequestRecord::STATE_RUNNING;
    // The sum may be zero, for instance before the first request has started or after the last one
    // has closed.
    ASSERT_LE(running, 1);
    const std::size_t before = alerts.size();
    Take(batch, alerts);
    // The pass that reports a request starts the next one.
    if (alerts.size() > before && alerts.size() < 3) {
      EXPECT_NE(HttpRequestRecord::STATE_NEW,
                batch.FindRequest(static_cast<std::uint32_t>(alerts.size() + 1))->state.load());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"http request has completed #1 bytes 3000",
                                      "http request has completed #2 bytes 0",
                                      "http request has completed #3 bytes 70000"}),
            alerts);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    const std::string& body = bodies[id - 1];
    ASSERT_EQ(body.size(), batch.GetDataLength(id));
    // For an empty body the length alone is checked; what GetData returns then is left open.
    if (!body.empty()) {
      EXPECT_TRUE(body == std::string(batch.GetData(id), body.size()));
    }
    EXPECT_EQ(0u, batch.GetErrorBodyLength(id));
  }
  // Id 4 was never prepared: an unknown id gives null and a length of zero.
  EXPECT_EQ(nullptr, batch.GetData(4));
  EXPECT_EQ(0u, batch.GetDataLength(4));
  const auto requests = server_.Requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("/a", requests[0].target);
  EXPECT_EQ("/c", requests[2].target);
  EXPECT_TRUE(batch.IsDone());
  EXPECT_FALSE(batch.IsFailed());
}

TEST_F(HttpRequestBatchTest, FileRequestsResumeWhatFitsAndRefuseAnswersOfTheWrongLength) {
  const std::string data = Bytes(1000, 'f');
  struct Case {
    const char* why;
    // No value means that there is no file before the request is prepared.
    std::optional<std::string> onDisk;
    FixtureResponse answer;
    std::string range;
    std::string alert;
    std::string fileAfter;
    // Counts the bytes already on disk as well, so a resumed file ends at 1000 although 600 were
    // received.
    std::uint64_t downloaded;
  };
  // The wanted size is 1000 throughout. With 400 bytes on disk the request asks for "bytes=400-"
  // and 600 more complete the file. A file of 1004 bytes can't be a beginning of it, so it is
  // emptied and fetched from 0. When the server ignores the range, 400 + 1000 = 1400 does not
  // match, and the 400 bytes stay as they were.
  const std::vector<Case> cases{
      {"fresh", std::nullopt, Ranged(data), "bytes=0-", "http request has completed #1 bytes 1000", data, 1000},
      {"resumed with 206", data.substr(0, 400), Ranged(data), "bytes=400-", "http request has completed #1 bytes 600",
       data, 1000},
      {"longer file emptied", data + "tail", Ranged(data), "bytes=0-", "http request has completed #1 bytes 1000",
       data, 1000},
      // A whole file where the rest was asked for does not fit.
      {"range ignored", data.substr(0, 400), FixtureResponse::Text(data), "bytes=400-",
       "http request error #1 status 200 code 23", data.substr(0, 400), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = File("volume.bin");
    // The cases share one path, so the file left by the case before has to go first.
    fs::remove(path);
    if (c.onDisk) WriteBytes(path, *c.onDisk);
    server_.Answer("/v", c.answer);
    // The server keeps the requests of all cases, so the new one is recognised by the count before
    // it.
    const std::size_t seen = server_.Requests().size();
    // Cleared per case, so the log checks after the loop see the lines of the last case alone.
    log_.Clear();
    {
      // The inner scope ends the batch before the file is read back, so nothing of it still holds
      // the file open.
      ActionHttpFileRequests batch(L"files");
      const std::uint32_t id = batch.PrepareRequest(WideFile("volume.bin").c_str(), 1000, Url("/v").c_str(),
                                                    http::INET_VERB_GET);
      EXPECT_EQ((std::vector<std::string>{c.alert}), Run(batch));
      EXPECT_EQ(1000u, batch.GetTotalBytes());
      EXPECT_EQ(c.downloaded, batch.GetDownloadedBytes());
      // For the refused answer this is 400 / 1000 = 0.4: the bytes on disk count, the rejected
      // ones don't.
      EXPECT_FLOAT_EQ(static_cast<float>(c.downloaded) / 1000.0f, batch.GetDownloadRatio());
      EXPECT_EQ(0u, batch.GetErrorBodyLength(id));
    }
    EXPECT_TRUE(c.fileAfter == ReadBytes(path));
    const auto requests = server_.Requests();
    ASSERT_EQ(seen + 1, requests.size());
    EXPECT_EQ(c.range, requests.back().Header("Range"));
  }
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 1): invalid file size: requested_size=1000, received_size=1400"));
  EXPECT_TRUE(log_.Has(L"prepare http request(id = 1): file exists: path=\"" + WideFile("volume.bin") + L"\", size=400"));
}

// Bodies large enough to grow in place and have their memory faulted in
// ahead: announced truly, chunked, ended by the close or announced shorter
// than they are arrive as they came; one announced longer fails as a cut
// transfer, and one beyond the limit is still refused.
TEST_F(HttpRequestBatchTest, LargeBodiesArriveAsTheyCameAndTheLimitStillHolds) {
  // 9437187 bytes, more than both the shorter announced length of 8388613 and the limit of
  // 8388608.
  const std::string large = Bytes((9u << 20) + 3, 'g');
  const std::size_t shorter = (8u << 20) + 5;
  const std::uint64_t limit = 8u << 20;
  FixtureResponse chunked = FixtureResponse::Text(large);
  chunked.chunked = true;
  chunked.chunkSize = 1u << 20;
  FixtureResponse closed = FixtureResponse::Text(large);
  closed.closeDelimited = true;
  FixtureResponse announcedShorter = FixtureResponse::Text(large);
  // The client goes by the announced length, so request 4 completes with the first 8388613 bytes
  // and the rest is left out.
  announcedShorter.headers = {{"Content-Length", std::to_string(shorter)}};
  FixtureResponse announcedLonger = FixtureResponse::Text(large);
  announcedLonger.headers = {{"Content-Length", std::to_string(2 * large.size())}};
  // Twice the real length is announced, so the connection has to be closed after the body;
  // otherwise the client would go on waiting for the missing half.
  announcedLonger.closeDelimited = true;
  server_.Answer("/announced", FixtureResponse::Text(large));
  server_.Answer("/chunked", chunked);
  server_.Answer("/closed", closed);
  server_.Answer("/shorter", announcedShorter);
  server_.Answer("/longer", announcedLonger);
  server_.Answer("/over", FixtureResponse::Text(large));

  ActionHttpDataRequests batch(L"large");
  for (const char* path : {"/announced", "/chunked", "/closed", "/shorter", "/longer"})
    batch.PrepareRequest(Url(path).c_str(), http::INET_VERB_GET);
  // The limit applies to requests prepared after this call. The five before it all receive more
  // than 8388608 bytes and still pass; "/over" is the one it refuses.
  batch.SetBodyLimit(limit);
  batch.PrepareRequest(Url("/over").c_str(), http::INET_VERB_GET);
  const std::vector<std::string> alerts = Run(batch);
  const std::string whole = std::to_string(large.size());
  ASSERT_EQ(6u, alerts.size());
  EXPECT_EQ("http request has completed #1 bytes " + whole, alerts[0]);
  EXPECT_EQ("http request has completed #2 bytes " + whole, alerts[1]);
  EXPECT_EQ("http request has completed #3 bytes " + whole, alerts[2]);
  EXPECT_EQ("http request has completed #4 bytes " + std::to_string(shorter), alerts[3]);
  EXPECT_EQ("http request error #5 status 200 code 18", alerts[4]);
  EXPECT_EQ("http request error #6 status 200 code 23", alerts[5]);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    ASSERT_EQ(large.size(), batch.GetDataLength(id));
    EXPECT_TRUE(large == std::string(batch.GetData(id), large.size()));
  }
  ASSERT_EQ(shorter, batch.GetDataLength(4));
  EXPECT_TRUE(large.compare(0, shorter, batch.GetData(4), shorter) == 0);
  // An upper bound: a refused request may keep a part of the body, but never more than the limit.
  EXPECT_LE(batch.GetDataLength(6), limit);
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 6): body exceeds " + std::to_wstring(limit) + L" bytes"));
}

TEST_F(HttpRequestBatchTest, FailedAnswersCarryTheirStatusAndTheirPageGoesToTheLog) {
  server_.Answer("/missing", FixtureResponse::Text("<html>\r\n<body>gone</body>\r\n</html>", 404));
  // Announces 4 GB and sends a few bytes: nothing of that size is set aside.
  FixtureResponse huge = FixtureResponse::Text(Bytes(1000, 'e'), 500);
  huge.headers = {{"Content-Length", "4000000000"}};
  // The connection is cut long before the announced length is reached, so the request can't end as
  // complete.
  huge.cutAfter = 500;
  server_.Answer("/huge", huge);
  FixtureResponse hugeOk = FixtureResponse::Text(Bytes(5000, 'h'));
  hugeOk.headers = {{"Content-Length", "4000000000"}};
  hugeOk.cutAfter = 3000;
  server_.Answer("/huge-ok", hugeOk);
  server_.Answer("/long", FixtureResponse::Text(Bytes(5000, 'l')));

  ActionHttpDataRequests batch(L"errors");
  batch.PrepareRequest(Url("/missing").c_str(), http::INET_VERB_GET);
  batch.PrepareRequest(Url("/huge").c_str(), http::INET_VERB_GET);
  batch.PrepareRequest(Url("/huge-ok").c_str(), http::INET_VERB_GET);
  // Set just before "/long", whose 5000 bytes exceed it; the requests above keep the limit they
  // were prepared with.
  batch.SetBodyLimit(4096);
  batch.PrepareRequest(Url("/long").c_str(), http::INET_VERB_GET);
  // An empty URL still gets an id and a record. It fails when it is sent, so its alert carries
  // neither a status nor a code.
  batch.PrepareRequest(L"", http::INET_VERB_GET);
  const std::vector<std::string> alerts = Run(batch);
  ASSERT_EQ(5u, alerts.size());
  EXPECT_EQ("http request error #1 status 404 code 0", alerts[0]);
  // Compares the beginning of the line and leaves the code open, since a cut connection is not
  // tied to one code here.
  EXPECT_EQ(0u, alerts[1].find("http request error #2 status 500 code "));
  EXPECT_EQ(0u, alerts[2].find("http request error #3 status 200 code "));
  EXPECT_EQ("http request error #4 status 200 code 23", alerts[3]);
  EXPECT_EQ("http request send error #5", alerts[4]);

  // The log has the page on one line, with its line breaks shown as " | ".
  EXPECT_TRUE(log_.Has(L"WARNING:\t<html> | <body>gone</body> | </html>"));
  // The stored page keeps its line breaks: 6 + 2 + 17 + 2 + 7 = 34 bytes.
  ASSERT_EQ(34u, batch.GetErrorBodyLength(1));
  EXPECT_EQ("<html>\r\n<body>gone</body>\r\n</html>", std::string(batch.GetErrorBody(1), 34));
  // Upper bounds, because the test does not fix how much of a cut answer has arrived. An error
  // status fills the error body, a 200 answer the data.
  EXPECT_LT(batch.GetErrorBodyLength(2), 500u);
  EXPECT_LT(batch.GetDataLength(3), 3000u);
  EXPECT_EQ(0u, batch.GetDataLength(4));
  EXPECT_TRUE(log_.Has(L"ERROR:\thttp request(id = 4): body exceeds 4096 bytes"));
  EXPECT_TRUE(log_.Has(L"http request(id = 2): response info: status=500, error=0, content_len=4000000000"));
}

TEST_F(HttpRequestBatchTest, ARequestSilentForThirtySecondsIsClosedAndTheNextOneStarts) {
  server_.Answer("/silent", FixtureResponse::Silent());
  server_.Answer("/next", FixtureResponse::Text("next"));
  ActionHttpRequests batch(L"plain");
  batch.AddRequest(Url("/silent").c_str(), http::INET_VERB_GET);
  batch.AddRequest(Url("/next").c_str(), http::INET_VERB_GET);

  batch.Step();
  // Waits until the server has seen the request, so that the time advanced next falls on a request
  // already under way.
  ASSERT_TRUE(server_.WaitForRequests(1));
  // After 29000 ms the step must stay quiet; the 1000 ms that follow make up the thirty seconds.
  clock_.Advance(29000);
  batch.Step();
  EXPECT_EQ(nullptr, batch.PopAlert());
  clock_.Advance(1000);
  batch.Step();
  AlertPtr alert = batch.PopAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ("http request timed out #1", Describe(*alert));
  // A timeout differs from a completion here: the pass that reports it leaves the next request
  // new, and a later step starts it.
  EXPECT_EQ(HttpRequestRecord::STATE_NEW, batch.FindRequest(2)->state.load());
  EXPECT_FALSE(batch.IsDone());

  // Request 1 is closed and its alert already taken, so the run reports request 2 alone.
  EXPECT_EQ((std::vector<std::string>{"http request has completed #2 bytes 4"}), Run(batch));
  ASSERT_EQ(2u, server_.Requests().size());
  EXPECT_EQ("/next", server_.Requests()[1].target);
}

TEST_F(HttpRequestBatchTest, AHeadRequestCollectsTheHeadLines) {
  server_.Answer("/file", FixtureResponse::Text(Bytes(100000, 'x')));
  ActionHttpDataRequests batch(L"head");
  batch.PrepareRequest(Url("/file").c_str(), http::INET_VERB_HEAD);
  const std::vector<std::string> alerts = Run(batch);
  ASSERT_EQ(1u, alerts.size());
  // The byte count is left out of the comparison, as it depends on the head lines the server
  // sends.
  EXPECT_EQ(0u, alerts[0].find("http request has completed #1"));
  const std::string head(batch.GetData(1), batch.GetDataLength(1));
  EXPECT_EQ(0u, head.find("HTTP/1.1 200")) << head;
  // The head announces the 100000 bytes of the file although a HEAD answer carries no body.
  EXPECT_NE(std::string::npos, head.find("Content-Length: 100000\r\n")) << head;
  EXPECT_EQ("HEAD", server_.Requests()[0].method);
}

TEST_F(HttpRequestBatchTest, TargetFilesAreNeverWrittenThroughLinksAndUnusableOnesFailTheirRequest) {
  const std::string data = Bytes(2000, 'k');
  server_.Answer("/v", Ranged(data));
  testing::TempFolder elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  WriteBytes(victim.string(), "keep me");
  // The target path is a link to a file in another folder. Writing through it would overwrite
  // "keep me".
  fs::create_symlink(victim, File("linked.bin"));

  ActionHttpFileRequests batch(L"files");
  batch.PrepareRequest(WideFile("linked.bin").c_str(), 2000, Url("/v").c_str(), http::INET_VERB_GET);
  batch.PrepareRequest(WideFile("no/such/folder.bin").c_str(), 2000, Url("/v").c_str(), http::INET_VERB_GET);
  const std::vector<std::string> alerts = Run(batch);
  // Three alerts for two requests: the second one reports its file when it is prepared and its
  // failed transfer later.
  ASSERT_EQ(3u, alerts.size());
  EXPECT_EQ(0u, alerts[0].find("create file error #2 error "));  // when it was prepared
  EXPECT_EQ("http request has completed #1 bytes 2000", alerts[1]);
  // A request without a usable file is still sent. The server answers 200, and the request then
  // fails because the body can't be stored.
  EXPECT_EQ("http request error #2 status 200 code 23", alerts[2]);
  EXPECT_EQ("keep me", ReadBytes(victim.string()));
  // The link itself was replaced by a regular file, which is why the file it pointed to is
  // unchanged.
  EXPECT_FALSE(fs::is_symlink(File("linked.bin")));
  EXPECT_TRUE(data == ReadBytes(File("linked.bin")));
}

TEST_F(HttpRequestBatchTest, RemovingARequestThatNeverEndedDropsItsEmptyFile) {
  server_.Answer("/silent", FixtureResponse::Silent());
  WriteBytes(File("partial.bin"), "12345");
  // Held by pointer so that the test can destroy the batch while a request is still running.
  auto batch = std::make_unique<ActionHttpFileRequests>(L"files");
  const std::uint32_t empty = batch->PrepareRequest(WideFile("empty.bin").c_str(), 100, Url("/silent").c_str(),
                                                    http::INET_VERB_GET);
  batch->Step();
  ASSERT_TRUE(server_.WaitForRequests(1));
  // Removed while the server is still silent, so the target file has received nothing and is
  // deleted with its request.
  batch->RemoveRequest(empty);
  EXPECT_EQ(nullptr, batch->FindRequest(empty));
  EXPECT_FALSE(fs::exists(File("empty.bin")));

  const std::uint32_t partial = batch->PrepareRequest(WideFile("partial.bin").c_str(), 100, Url("/silent").c_str(),
                                                      http::INET_VERB_GET);
  batch->Step();
  // Counts from the start of the server, so the removed request is the first of the two.
  ASSERT_TRUE(server_.WaitForRequests(2));
  EXPECT_EQ("bytes=5-", server_.Requests()[1].Header("Range"));
  EXPECT_EQ(HttpRequestRecord::STATE_RUNNING, batch->FindRequest(partial)->state.load());
  batch.reset();  // ends the running request with the batch
  // Unlike the empty file above, one that already holds bytes stays, and a later request could
  // resume it from byte 5.
  EXPECT_EQ("12345", ReadBytes(File("partial.bin")));
}

}  // namespace
}  // namespace zm

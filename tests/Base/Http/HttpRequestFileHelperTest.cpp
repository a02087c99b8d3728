/*
 * Downloads files from a local fixture server into a temporary folder and checks what ends up on
 * disk, what was requested and what was reported. The state that matters is the target file
 * itself: its length before a download decides the Range header, so a test prepares the file, runs
 * a helper to its end and then reads the file again. Most transfers go through the fixture's
 * Download, while tests that must interrupt a transfer or see Start fail drive a helper directly.
 * Errors are told apart by the exception's type and codes.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "Base/Http/HttpException.h"
#include "Base/Http/HttpRequestFileHelper.h"
#include "Platform/Errors/WindowsErrors.h"
#include "support/FakeClock.h"
#include "support/Servers/HttpFixtureServer.h"

namespace zm::http {
namespace {

namespace fs = std::filesystem;
using testing::FixtureResponse;
using testing::HttpFixtureServer;

// Since 7 and 26 share no factor, the text runs through all 26 letters before it repeats: a, h, o,
// v, c and so on. Data written 300 bytes off therefore shows, as 300 is no multiple of 26. A byte
// depends on its index alone, so a shorter pattern is a prefix of a longer one.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

// A file that cannot be opened reads as an empty string, so comparing with "" accepts a missing
// file as well as an empty one.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// The stream is a temporary, so the content is flushed and the file closed when the statement
// ends, before a helper opens it.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class HttpRequestFileHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zm-file-helper-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer, and
    // folder_ may be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    target_ = folder_ / "volume.7z.001";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Downloads target_ from path and returns the error, if any.
  AlertPtr Download(const std::string& path, std::int64_t expectedSize, http_response_info* info = nullptr) {
    http_request_file_helper helper;
    EXPECT_TRUE(helper.Start(server_.Url(path).c_str(), String(target_.wstring()).c_str(), expectedSize, 0));
    // Both results are read after the wait, so they describe the finished transfer. The returned
    // error outlives the helper, which is destroyed on return.
    helper.Wait(-1);
    if (info) *info = helper.GetResponseInfo();
    return helper.GetError();
  }

  // googletest builds a new fixture for each test, so the request log starts empty every time and
  // tests may count from zero.
  HttpFixtureServer server_;
  fs::path folder_;
  fs::path target_;
};

TEST_F(HttpRequestFileHelperTest, ResumesRestartsAndChecksTheLength) {
  const std::string whole = Pattern(1000);
  FixtureResponse ranged = FixtureResponse::Text(whole);
  ranged.ranges = true;
  server_.Answer("/ranged", ranged);
  server_.Answer("/whole", FixtureResponse::Text(whole));
  // Holds 500 bytes from offset 300, where a resume from 300 of 1000 needs 700.
  FixtureResponse shortAnswer = FixtureResponse::Text(whole.substr(300, 500), 206);
  shortAnswer.headers = {{"Content-Range", "bytes 300-799/1000"}};
  server_.Answer("/short", shortAnswer);
  server_.Answer("/missing", FixtureResponse::Text("gone", 404));
  // Partial answers of the right length that are not the range asked for.
  const auto partial = [&](const std::string& body, const std::string& contentRange) {
    FixtureResponse answer = FixtureResponse::Text(body, 206);
    if (!contentRange.empty()) answer.headers = {{"Content-Range", contentRange}};
    return answer;
  };
  // Bytes 0-699 are 700 long, exactly what is missing after 300 of 1000. Appending them would give
  // a file of the right size with wrong content, so the length alone cannot expose this answer.
  server_.Answer("/elsewhere", partial(whole.substr(0, 700), "bytes 0-699/1000"));
  server_.Answer("/other-total", partial(whole.substr(300), "bytes 300-999/2000"));
  server_.Answer("/no-range", partial(whole.substr(300), ""));
  // Far more than the whole, announced or not.
  const std::string flood = Pattern(5 << 20);
  // The first 1000 bytes of the flood equal whole. That is why the unannounced flood can leave a
  // correct file behind and still count as a failure.
  server_.Answer("/flood", FixtureResponse::Text(flood));
  FixtureResponse unannounced = FixtureResponse::Text(flood);
  // A chunked answer carries no Content-Length, which the expected error text shows as -1. The
  // excess can then only be noticed while the body arrives.
  unannounced.chunked = true;
  unannounced.chunkSize = 64 << 10;
  server_.Answer("/flood-chunked", unannounced);

  const struct {
    const char* name;
    // No value means that no file exists before the download.
    std::optional<std::string> onDisk;
    const char* path;
    const char* range;
    std::string afterwards;
    // Counts what this one transfer stored, not the size of the file: the resumed row receives 700
    // and ends with 1000 on disk.
    std::int64_t received;
    const wchar_t* error;
    std::int32_t status;
  } cases[] = {
      {"fresh", std::nullopt, "/ranged", "bytes=0-", whole, 1000, nullptr, 0},
      {"resumed", whole.substr(0, 300), "/ranged", "bytes=300-", whole, 700, nullptr, 0},
      // The server ignores the range: the file is written again from its start.
      {"restarted on 200", std::string(300, '#'), "/whole", "bytes=300-", whole, 1000, nullptr, 0},
      // Larger than the whole: it cannot be a prefix, so it is cut to nothing.
      {"oversized", std::string(1500, '#'), "/ranged", "bytes=0-", whole, 1000, nullptr, 0},
      {"already complete", whole, "/ranged", "bytes=1000-", whole, 0, L"Unexpected http server response code(416).",
       416},
      {"wrong 206 length", whole.substr(0, 300), "/short", "bytes=300-", whole.substr(0, 300), 0,
       L"Invalid content length. full_size: 1000.000000, requested_size: 300.000000, content_len: 500.000000", 206},
      {"not found", std::nullopt, "/missing", "bytes=0-", "", 0, L"Unexpected http server response code(404).", 404},
      {"range from elsewhere", whole.substr(0, 300), "/elsewhere", "bytes=300-", whole.substr(0, 300), 0,
       L"Invalid content length. full_size: 1000.000000, requested_size: 300.000000, content_len: 700.000000", 206},
      {"range of another total", whole.substr(0, 300), "/other-total", "bytes=300-", whole.substr(0, 300), 0,
       L"Invalid content length. full_size: 1000.000000, requested_size: 300.000000, content_len: 700.000000", 206},
      {"partial without a range", whole.substr(0, 300), "/no-range", "bytes=300-", whole.substr(0, 300), 0,
       L"Invalid content length. full_size: 1000.000000, requested_size: 300.000000, content_len: 700.000000", 206},
      {"announced flood", whole.substr(0, 300), "/flood", "bytes=300-", whole.substr(0, 300), 0,
       L"Invalid content length. full_size: 1000.000000, requested_size: 300.000000, content_len: 5242880.000000",
       200},
      {"unannounced flood", std::nullopt, "/flood-chunked", "bytes=0-", whole, 1000,
       L"Invalid content length. full_size: 1000.000000, requested_size: 0.000000, content_len: -1.000000", 200},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file left by the previous row would be taken as a prefix to resume from and change the
    // Range header.
    fs::remove(target_);
    if (c.onDisk) WriteFile(target_, *c.onDisk);
    http_response_info info;
    const AlertPtr error = Download(c.path, 1000, &info);
    const auto requests = server_.Requests();
    // The log grows across rows, so this also proves that each row sent exactly one request, and
    // that the last entry belongs to it.
    ASSERT_EQ(requests.size(), ++count);
    EXPECT_EQ(requests.back().Header("Range"), c.range);
    EXPECT_EQ(ReadFile(target_), c.afterwards);
    EXPECT_EQ(info.received, c.received);
    // The total is the size the caller expected, even when the answer fails or announces 5242880
    // bytes.
    EXPECT_EQ(info.total, 1000);
    if (!c.error) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    const auto* http = dynamic_cast<const http_exception*>(error.get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->Message(), c.error);
    EXPECT_EQ(http->GetStatusCode(), c.status);
    // These refusals are the helper's own verdict on the answer, so no libcurl code appears, even
    // where the transfer had already begun.
    EXPECT_EQ(http->GetCurlCode(), 0);
  }
}

// Downloads larger than the receive pieces, interrupted by a cut connection
// or by a stop request, resume to a byte-identical file.
TEST_F(HttpRequestFileHelperTest, AnInterruptedLargeDownloadResumesByteForByte) {
  std::string whole;
  // Every entry is a different number, so a piece that is lost, doubled or misplaced changes the
  // text.
  for (std::size_t i = 0; whole.size() < (8u << 20) + 11; ++i) whole += std::to_string(i * 2654435761u) + "|";
  const fs::path source = folder_ / "source";
  WriteFile(source, whole);
  FixtureResponse ranged;
  // The server takes the body from a file apart from the target; the copies made below for the
  // other answers share that path.
  ranged.bodyFile = source.string();
  ranged.ranges = true;
  server_.Answer("/ranged", ranged);
  FixtureResponse cut = ranged;
  cut.cutAfter = 5u << 20;
  server_.Answer("/cut", cut);
  FixtureResponse stalled = ranged;
  stalled.stallAfter = 3u << 20;
  server_.Answer("/stalled", stalled);
  const auto size = static_cast<std::int64_t>(whole.size());

  const struct {
    const char* path;
    std::int32_t curlCode;
  } interruptions[] = {{"/cut", CURLE_PARTIAL_FILE}, {"/stalled", CURLE_ABORTED_BY_CALLBACK}};
  for (const auto& interruption : interruptions) {
    SCOPED_TRACE(interruption.path);
    fs::remove(target_);
    http_response_info info;
    {
      // The inner scope destroys the helper before the file is measured and the second download
      // opens it.
      http_request_file_helper helper;
      ASSERT_TRUE(helper.Start(server_.Url(interruption.path).c_str(), String(target_.wstring()).c_str(), size, 0));
      // The 2 MiB awaited here must stay below the 3 MiB at which the server falls silent, or the
      // loop would never end.
      if (interruption.curlCode == CURLE_ABORTED_BY_CALLBACK) {
        // Stopped once the answer went silent part of the way.
        while (helper.GetFileSize() < (2 << 20)) ::usleep(1000);
        helper.RequestStop(true);
      }
      helper.Wait(-1);
      const AlertPtr error = helper.GetError();
      const auto* http = dynamic_cast<const http_exception*>(error.get());
      ASSERT_NE(http, nullptr);
      EXPECT_EQ(http->GetCurlCode(), interruption.curlCode);
      info = helper.GetResponseInfo();
    }
    // The exact cut is left open; what was kept must be a true, non-empty prefix that matches the
    // reported count.
    const auto kept = static_cast<std::int64_t>(fs::file_size(target_));
    EXPECT_EQ(info.received, kept);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, size);
    EXPECT_EQ(ReadFile(target_), whole.substr(0, static_cast<std::size_t>(kept)));

    EXPECT_EQ(Download("/ranged", size, &info), nullptr);
    EXPECT_EQ(server_.Requests().back().Header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(info.received, size - kept);
    EXPECT_TRUE(ReadFile(target_) == whole);
  }
}

// A file that needs nothing is left alone, and a finished download holds no
// descriptor of its file.
TEST_F(HttpRequestFileHelperTest, ACompleteFileIsLeftAloneAndEveryFileIsClosed) {
  const std::string whole = Pattern(5000);
  WriteFile(target_, whole);
  // With the time set 400 days back, any write would visibly move it to the present.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(target_, old);
  FixtureResponse ranged = FixtureResponse::Text(whole);
  ranged.ranges = true;
  server_.Answer("/ranged", ranged);
  const AlertPtr error = Download("/ranged", 5000);
  ASSERT_NE(error, nullptr);  // 416: nothing left to send
  EXPECT_EQ(fs::last_write_time(target_), old);
  EXPECT_EQ(ReadFile(target_), whole);

  const auto openHere = [this] {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      // Descriptors may close between listing and reading. With an error code the call returns an
      // empty path instead of throwing, and that never equals the target.
      std::error_code ignored;
      if (fs::read_symlink(entry.path(), ignored) == target_) return true;
    }
    return false;
  };
  EXPECT_FALSE(openHere());
  // The first download had nothing to store; cutting the file to 2000 bytes makes the second one
  // really write, so closing is checked on both paths.
  fs::resize_file(target_, 2000);
  EXPECT_EQ(Download("/ranged", 5000), nullptr);
  EXPECT_FALSE(openHere());
  EXPECT_EQ(ReadFile(target_), whole);
}

TEST_F(HttpRequestFileHelperTest, SizesBeyondFourGiBAreExact) {
  // A sparse file stands in for the first part of a large volume.
  const std::int64_t expected = (std::int64_t{5} << 30) + 10;
  const std::int64_t onDisk = expected - 10;
  // resize_file needs an existing file, hence the empty one first.
  WriteFile(target_, "");
  fs::resize_file(target_, static_cast<std::uintmax_t>(onDisk));
  FixtureResponse tail = FixtureResponse::Text("0123456789", 206);
  tail.headers = {{"Content-Range", "bytes " + std::to_string(onDisk) + "-" + std::to_string(expected - 1) + "/" +
                                        std::to_string(expected)}};
  server_.Answer("/tail", tail);

  EXPECT_EQ(Download("/tail", expected), nullptr);
  EXPECT_EQ(server_.Requests().back().Header("Range"), "bytes=" + std::to_string(onDisk) + "-");
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target_)), expected);

  // Ten bytes short of a whole 4 GiB larger: equal in 32 bits, refused in 64.
  fs::resize_file(target_, static_cast<std::uintmax_t>(onDisk));
  // The missing part is now 4294967306 bytes, whose low 32 bits are 10, the length of the answer.
  const AlertPtr error = Download("/tail", expected + (std::int64_t{1} << 32));
  const auto* http = dynamic_cast<const http_exception*>(error.get());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->GetStatusCode(), 206);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target_)), onDisk);
}

TEST_F(HttpRequestFileHelperTest, RecordsTheTransfer) {
  testing::FakeClock clock(7000);
  server_.Answer("/doc", FixtureResponse::Text("abc"));
  http_response_info info;
  EXPECT_EQ(Download("/doc", 3, &info), nullptr);
  EXPECT_EQ(info.received, 3);
  EXPECT_EQ(info.total, 3);
  // The clock's 7000 is recorded as 7, and both times agree because the test never moves the
  // clock.
  EXPECT_EQ(info.start_time, 7);
  EXPECT_EQ(info.end_time, 7);
  EXPECT_EQ(info.remote_address, "127.0.0.1");
  EXPECT_EQ(info.remote_port, server_.Port());
  EXPECT_EQ(server_.Requests().back().Header("User-Agent"), "zm::http::curl_http_request 1.1");
}

TEST_F(HttpRequestFileHelperTest, ADownloadNeverWritesThroughALink) {
  WriteFile(folder_ / "outside", "outside");
  // The link leads to a real file, so writing through it would alter that file's text. The
  // download must instead leave a regular file in the link's place.
  fs::create_symlink(folder_ / "outside", target_);
  server_.Answer("/doc", FixtureResponse::Text("abc"));
  EXPECT_EQ(Download("/doc", 3), nullptr);
  EXPECT_FALSE(fs::is_symlink(target_));
  EXPECT_EQ(ReadFile(target_), "abc");
  EXPECT_EQ(ReadFile(folder_ / "outside"), "outside");
}

TEST_F(HttpRequestFileHelperTest, AFileThatCannotBeOpenedFailsTheStart) {
  http_request_file_helper helper;
  const String path((folder_ / "no-such-folder" / "volume").wstring());
  EXPECT_FALSE(helper.Start(server_.Url("/doc").c_str(), path.c_str(), 10, 0));
  EXPECT_TRUE(helper.IsFinished());
  EXPECT_EQ(helper.GetFileSize(), 0);
  const AlertPtr error = helper.GetError();
  const auto* sys = dynamic_cast<const SysException*>(error.get());
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->GetErrorCode(), win32::ERROR_PATH_NOT_FOUND);
  // The file is opened before anything is sent, so a bad path costs no request and the error is
  // ready without a wait.
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace zm::http

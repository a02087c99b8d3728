// The dynamic-content fetch: the page gets the HTML of a 200 or 206 answer
// from an http or https address, and nothing otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Messages/MessageText.h"
#include "Update/Activities/ActivityDynamicContent.h"
#include "Update/Activities/ActivityFactory.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/Servers/FloodHttpServer.h"
#include "support/GlobalConfig.h"
#include "support/Servers/HttpFixtureServer.h"
#include "support/PeakMemory.h"
#include "support/Desktop/RecordingTarget.h"

namespace zm {
namespace {

using testing::FixtureResponse;

// Registers window_ as the application's main window, so what an activity posts to the page lands
// in record_ and can be read back. taken_ marks how far the record has been read.
class ActivityDynamicContentTest : public testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    SetApplicationMainWindow(window_);
  }
  void TearDown() override {
    // The window is taken away first; Posted then runs only to free the text blocks a test left
    // unread.
    SetApplicationMainWindow({});
    Posted();
    GlobalConfigTest::TearDown();
  }

  // The HTML texts posted since the last call; every block is freed.
  std::vector<std::wstring> Posted() {
    std::vector<std::wstring> html;
    const std::vector<testing::PostedMessage> messages = record_->Messages();
    for (std::size_t i = taken_; i < messages.size(); ++i) {
      // Only a pointer for the HTML message; for other messages the value is cast but never
      // followed.
      auto* block = reinterpret_cast<wchar_t*>(messages[i].wparam);
      if (messages[i].message == ZM_ON_SET_DYNCONT_HTML_EVT) {
        html.emplace_back(block);
        platform::FreeMessageText(block);
      }
    }
    // Taken from the same copy of the record that the loop walked, so a message arriving meanwhile
    // is left for the next call.
    taken_ = messages.size();
    return html;
  }

  // Fetches the address on the activity's own thread until it ends.
  std::vector<std::wstring> Fetch(const std::string& url) {
    std::unique_ptr<Activity> activity = CreateActivity(L"ActivityDynamicContent");
    EXPECT_TRUE(activity);
    if (!activity) return {};
    // The cast relies on the factory making this very type for the name. The address is set before
    // Start, so the worker has it from its first step.
    static_cast<ActivityDynamicContent&>(*activity).SetUrl(String(url.c_str()).c_str());
    EXPECT_TRUE(activity->Start());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // After 30 seconds the loop gives up, and the check below fails instead of the test hanging.
    while (!activity->HasWorkerEnded() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(activity->HasWorkerEnded());
    // The activity is destroyed before the record is read, so the result holds whatever it posted
    // up to its end.
    activity.reset();
    return Posted();
  }

  testing::HttpFixtureServer server_;
  std::shared_ptr<testing::MessageRecord> record_ = std::make_shared<testing::MessageRecord>();
  // Built from record_, which must therefore stay declared above it.
  std::shared_ptr<platform::MessageTarget> window_ = std::make_shared<testing::RecordingTarget>(record_);
  std::size_t taken_ = 0;
};

TEST_F(ActivityDynamicContentTest, OnlyA200Or206AnswerWithABodyReachesThePage) {
  // Markup characters and Cyrillic letters show that the text arrives unescaped and correctly
  // converted to wide characters.
  const std::string html = "<div class=\"news\">Новости: 3 < 4</div>";
  FixtureResponse partial = FixtureResponse::Text(html, 206);
  server_.Answer("/ok", FixtureResponse::Text(html));
  server_.Answer("/partial", partial);
  server_.Answer("/missing", FixtureResponse::Text(html, 404));
  server_.Answer("/failing", FixtureResponse::Text(html, 500));
  // A 200 answer, but without a body there is nothing to post.
  server_.Answer("/empty", FixtureResponse::Text(""));
  const std::wstring expected = String(html.c_str());
  struct Case {
    const char* path;
    bool posted;
  } cases[] = {{"/ok", true}, {"/partial", true}, {"/missing", false}, {"/failing", false}, {"/empty", false}};
  for (const Case& c : cases) {
    const std::vector<std::wstring> posted = Fetch(server_.Url(c.path));
    if (c.posted) {
      // Must stop the test on a mismatch, since the next line reads the first element.
      ASSERT_EQ(posted.size(), 1u) << c.path;
      EXPECT_EQ(posted[0], expected) << c.path;
    } else {
      EXPECT_TRUE(posted.empty()) << c.path;
    }
  }
}

// A page without end fails its request once it passes 16 MiB: the page
// gets nothing, and the process grows by far less than the answer.
TEST_F(ActivityDynamicContentTest, AnEndlessPageReachesNothingWithinBoundedMemory) {
  // 64 << 20 is 67108864 bytes, four times the 16 MiB at which the request fails.
  testing::FloodHttpServer flood(std::uint64_t{64} << 20, std::nullopt);
  // Created after the server, so the server's own setup is not counted as growth.
  const testing::PeakMemoryGrowth growth;
  ASSERT_TRUE(growth.IsReset());
  EXPECT_TRUE(Fetch(flood.Url("/news")).empty());
  EXPECT_LT(growth.Bytes(), 200u << 20);
  // A single request shows that the failed fetch is not tried again.
  EXPECT_EQ(flood.Requests(), 1);
}

TEST_F(ActivityDynamicContentTest, NothingButTheWebIsFetched) {
  const std::string file = (folder_.path() / "secret.html").string();
  // The file really exists with HTML in it, so an empty result means the scheme was refused, not
  // that nothing was found.
  testing::WriteBytes(file, "<p>local</p>");
  for (const std::string& url : {std::string("file://") + file, std::string(""), std::string("ftp://127.0.0.1/x"),
                                 std::string("FILE://") + file, std::string("gopher://127.0.0.1:1/")}) {
    EXPECT_TRUE(Fetch(url).empty()) << url;
  }
  EXPECT_TRUE(server_.Requests().empty());
  // The scheme is matched without regard to case, but both slashes after the colon are required.
  EXPECT_TRUE(ActivityDynamicContent::IsAllowedUrl(L"HTTPS://example.test/x"));
  EXPECT_FALSE(ActivityDynamicContent::IsAllowedUrl(L"http:/x"));
}

TEST_F(ActivityDynamicContentTest, TheActivitiesAreMadeByTheirNames) {
  for (const wchar_t* name : {L"ActivityUpdate", L"ActivityDynamicContent", L"ActivityCheckUpdates"}) {
    std::unique_ptr<Activity> activity = CreateActivity(name);
    ASSERT_TRUE(activity) << String(name).ToUtf8();
    EXPECT_EQ(activity->GetName(), name);
  }
  // An unknown name yields an empty pointer, which callers have to check.
  EXPECT_FALSE(CreateActivity(L"ActivityNone"));
}

}  // namespace
}  // namespace zm

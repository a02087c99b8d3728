// The check for updates and the dynamic content have no total time-out: an
// answer that keeps coming, slowly, is read to its end however long it
// takes; only a transfer that stalls is given up. libcurl's clock runs a
// hundred times as fast here, so two seconds of trickling count as minutes.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Errors/TerminationCode.h"
#include "Platform/Messages/MessageText.h"
#include "Update/Activities/ActivityCheckUpdates.h"
#include "Update/Activities/ActivityDynamicContent.h"
#include "Update/Activities/ActivityFactory.h"
#include "Update/Activities/CurlClockSpeed.h"
#include "Update/Activities/UpdateActivityFixture.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/Servers/LoopbackListener.h"
#include "support/Desktop/RecordingTarget.h"

namespace zm {
namespace {

constexpr int kClockSpeed = 100;
// 50 pieces 40 ms apart: 2 s, or 200 s on libcurl's clock, longer than
// either request was once allowed (120 s and 60 s), while every 4 s of
// libcurl's brings a piece, far above its low-speed floor.
constexpr std::size_t kPieces = 50;
constexpr std::size_t kSmallestPiece = 32;
constexpr auto kGap = std::chrono::milliseconds(40);

// Answers every request with 200 and a body that arrives in pieces.
class TrickleServer {
 public:
  using Body = std::function<std::string(const std::string& target)>;

  explicit TrickleServer(Body body) : body_(std::move(body)) {
    listener_.Start(0, [this](testing::LoopbackListener::Socket socket) { pvt_Serve(socket); });
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(listener_.Port()) + target;
  }

 private:
  void pvt_Serve(testing::LoopbackListener::Socket& socket) {
    boost::system::error_code error;
    boost::asio::streambuf request;
    boost::asio::read_until(socket, request, "\r\n\r\n", error);
    if (error) return;
    std::istream in(&request);
    std::string method, target;
    in >> method >> target;
    std::string body = body_(target);
    body.resize(std::max(body.size(), kPieces * kSmallestPiece), '\n');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head), error);
    const std::size_t piece = (body.size() + kPieces - 1) / kPieces;
    for (std::size_t at = 0; !error && at < body.size(); at += piece) {
      std::this_thread::sleep_for(kGap);
      boost::asio::write(socket, boost::asio::buffer(body.data() + at, std::min(piece, body.size() - at)), error);
    }
  }

  Body body_;
  // Last, so that it stops before the rest goes.
  testing::LoopbackListener listener_;
};

// Waits for the activity's worker to end on its own, within a bound far
// above the trickle's two seconds.
bool EndsByItself(Activity& activity) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!activity.HasWorkerEnded() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return activity.HasWorkerEnded();
}

using RequestTimeTest = testing::UpdateActivityTest;

TEST_F(RequestTimeTest, ASlowAnswerToTheCheckForUpdatesIsReadToItsEnd) {
  StartAt(1);
  service_->SetLatest(2);
  TrickleServer server([this](const std::string& target) {
    return service_->AnswerUpdate(target.substr(target.find('?') + 1)).body;
  });
  Config()->Fields().patchInfoUrls = {String(server.Url("/update").c_str())};
  testing::ScopedCurlClockSpeed speed(kClockSpeed);
  ActivityCheckUpdates check;
  ASSERT_TRUE(check.Start());
  ASSERT_TRUE(EndsByItself(check));
  check.Stop();
  ASSERT_TRUE(testing::ScopedCurlClockSpeed::Reached());
  utils::TerminationCode code;
  code.SetCode(check.GetResultWord());
  EXPECT_EQ(code.GetResult(), 200u);
  EXPECT_TRUE(log_.Has(L"Request complete. Updates exist."));
  EXPECT_FALSE(log_.Has(L"http request failed"));
}

TEST_F(RequestTimeTest, ASlowDynamicContentReachesThePage) {
  const std::string html = "<div class=\"news\">slow news</div>";
  TrickleServer server([&html](const std::string&) { return html; });
  auto record = std::make_shared<testing::MessageRecord>();
  const std::shared_ptr<platform::MessageTarget> window = std::make_shared<testing::RecordingTarget>(record);
  SetApplicationMainWindow(window);
  {
    testing::ScopedCurlClockSpeed speed(kClockSpeed);
    std::unique_ptr<Activity> activity = CreateActivity(L"ActivityDynamicContent");
    ASSERT_TRUE(activity);
    static_cast<ActivityDynamicContent&>(*activity).SetUrl(String(server.Url("/news").c_str()).c_str());
    ASSERT_TRUE(activity->Start());
    ASSERT_TRUE(EndsByItself(*activity));
    activity.reset();
    ASSERT_TRUE(testing::ScopedCurlClockSpeed::Reached());
  }
  SetApplicationMainWindow({});
  std::vector<std::wstring> posted;
  for (const testing::PostedMessage& message : record->Messages()) {
    if (message.message != ZM_ON_SET_DYNCONT_HTML_EVT) continue;
    auto* block = reinterpret_cast<wchar_t*>(message.wparam);
    posted.emplace_back(block);
    platform::FreeMessageText(block);
  }
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].rfind(String(html.c_str()), 0), 0u);
}

}  // namespace
}  // namespace zm

// A change of the screen under the main window (on the headless page host):
// the window's scale is applied again for the new monitors, the page gets
// the step and, when the scale option is offered, the choices the screen
// now allows; a window the change left off every monitor comes back.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Page/HeadlessPageHost.h"
#include "Launcher/Window/HeadlessWindowFixture.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/GlobalConfig.h"

namespace {

using zm::String;
using zm::testing::PumpUntil;
using zm::utils::MonitorRect;

// A host whose engine may refuse to zoom: the scale then leaves the
// window where it is.
class ZoomRefusingHost : public HeadlessPageHost {
 public:
  ZoomRefusingHost(zm::platform::MessageLoop& loop, bool zoomable) : HeadlessPageHost(loop), zoomable_(zoomable) {}
  bool SetZoomPercent(std::int32_t percent) override { return zoomable_ && HeadlessPageHost::SetZoomPercent(percent); }

 private:
  bool zoomable_;
};

struct DisplayCase {
  const char* name;
  // The configuration's "scale option shown" and window-scaling step.
  std::int32_t displayScaling;
  std::int32_t step;
  bool zoomable;
  std::vector<MonitorRect> before;
  // Where the user put the window, when somewhere else than the layout did.
  bool moved;
  std::int32_t movedLeft;
  std::int32_t movedTop;
  std::vector<MonitorRect> after;
  // The step afterwards, as configured and as the page gets it.
  std::int32_t stepAfter;
  // Steps 1 to 5 enabled ('1') or not in the page's choices; null when
  // the page gets no choices.
  const char* choices;
  MonitorRect window;
};

// The test page is 640 by 400: step 2 makes it 800 by 500, 3 960 by 600,
// 4 1120 by 700, 5 1280 by 800.
const MonitorRect kFullHd{0, 0, 1920, 1080};
const MonitorRect kRightOfFullHd{1920, 0, 3840, 1080};

const DisplayCase kDisplayCases[] = {
    {"AStepThatNoLongerFitsGoesBackTo1", 1, 3, true, {kFullHd}, false, 0, 0, {{0, 0, 800, 600}}, 1, "11000",
     {80, 100, 720, 500}},
    {"AStepThatStillFitsIsKept", 1, 2, true, {kFullHd}, false, 0, 0, {{0, 0, 1024, 768}}, 2, "11100",
     {112, 134, 912, 634}},
    {"ALargerSecondMonitorAllowsEveryStep", 1, 1, true, {{0, 0, 1024, 768}}, false, 0, 0,
     {{0, 0, 1024, 768}, {1024, 0, 3584, 1440}}, 1, "11111", {192, 184, 832, 584}},
    {"WithoutTheScaleOptionThePageGetsStep1AndNoChoices", 0, 2, true, {kFullHd}, false, 0, 0, {{0, 0, 1280, 1024}}, 1,
     nullptr, {320, 312, 960, 712}},
    {"AWindowOnAMonitorThatWentComesBack", 1, 1, false, {kFullHd, kRightOfFullHd}, true, 2500, 300, {kFullHd}, 1,
     nullptr, {640, 340, 1280, 740}},
    {"AWindowShowing64PixelsStays", 1, 1, false, {kFullHd, kRightOfFullHd}, true, 1856, 300, {kFullHd}, 1, nullptr,
     {1856, 300, 2496, 700}},
    {"AWindowShowingLessComesBack", 1, 1, false, {kFullHd, kRightOfFullHd}, true, 1857, 300, {kFullHd}, 1, nullptr,
     {640, 340, 1280, 740}},
    {"AWindowBelowTheScreenComesBack", 1, 1, false, {{0, 0, 1920, 2160}}, true, 100, 1100, {kFullHd}, 1, nullptr,
     {640, 340, 1280, 740}},
};

class LauncherWndDisplayTest : public zm::testing::HeadlessWindowTest,
                               public ::testing::WithParamInterface<DisplayCase> {
 protected:
  // The window laid out on the monitors; true once it shows.
  bool Open(bool zoomable, const std::vector<MonitorRect>& monitors) {
    auto host = std::make_unique<ZoomRefusingHost>(loop_, zoomable);
    host->SetMonitors(monitors);
    OpenWindow(std::move(host), LauncherActivities{}, ApplicationOfProcess());
    return PumpUntil(loop_, [&] { return host_->Shown() != IPageHost::ShowMode::Hidden && Count(L"setWindowScaling") == 1; });
  }

  int Count(const wchar_t* function) const {
    int count = 0;
    for (const auto& call : host_->Calls()) count += call.function == function ? 1 : 0;
    return count;
  }
  std::vector<String> Last(const wchar_t* function) const {
    for (auto call = host_->Calls().rbegin(); call != host_->Calls().rend(); ++call) {
      if (call->function == function) return call->arguments;
    }
    return {};
  }

  // The page's choices as the launcher words them.
  static String Choices(const char* enabled) {
    String json = L"{\"zoomlist\":{";
    for (int step = 1; step <= 5; ++step) {
      if (step > 1) json += L",";
      json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%d%%\"}", step,
                             String(enabled[step - 1] == '1' ? L"true" : L"false"), 100 + 25 * (step - 1));
    }
    return json + L"}}";
  }
};

TEST_P(LauncherWndDisplayTest, TheWindowFitsTheNewScreen) {
  const DisplayCase& c = GetParam();
  {
    auto config = Config();
    config->settings.SetDisplayScaling(c.displayScaling);
    config->settings.SetWindowScaling(c.step);
  }
  ASSERT_TRUE(Open(c.zoomable, c.before));
  if (c.moved) host_->Move(c.movedLeft, c.movedTop);
  const int choicesBefore = Count(L"initWindowScalingOptions");

  host_->ChangeDisplay(c.after);
  // The scale is applied again, and the page hears of its step last.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return Count(L"setWindowScaling") == 2; }));
  EXPECT_EQ(Last(L"setWindowScaling"), std::vector<String>{String::Format(L"%d", c.stepAfter)});
  EXPECT_EQ(Config()->settings.GetWindowScaling(), c.stepAfter);
  if (c.choices) {
    EXPECT_EQ(Count(L"initWindowScalingOptions"), choicesBefore + 1);
    EXPECT_EQ(Last(L"initWindowScalingOptions"), std::vector<String>{Choices(c.choices)});
  } else {
    EXPECT_EQ(Count(L"initWindowScalingOptions"), choicesBefore);
  }
  const MonitorRect window = host_->GetWindowRect();
  EXPECT_EQ(std::vector<std::int32_t>({window.left, window.top, window.right, window.bottom}),
            std::vector<std::int32_t>({c.window.left, c.window.top, c.window.right, c.window.bottom}));
  EXPECT_EQ(host_->GetZoomPercent(), c.zoomable ? 100 + 25 * (c.stepAfter - 1) : 100);
}

INSTANTIATE_TEST_SUITE_P(Changes, LauncherWndDisplayTest, ::testing::ValuesIn(kDisplayCases),
                         [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace

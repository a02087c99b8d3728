/*
 * Checks how a zoom step is applied to an embedded page and its frame. The zoom is first sent to
 * the browser as a command, and the browser's answer decides the rest. Only if it reports the
 * percent that was asked for is the frame resized to the scaled page and centred. View and Frame
 * stand in for the UI and record the calls they get.
 */
#include "Base/System/HtmlViewScaling.h"

#include <gtest/gtest.h>

#include <functional>

namespace zm::utils {
namespace {

using platform::Variant;

// The page as the UI would show it; the browser's answer is the test's.
class View : public ScalableHtmlView {
 public:
  // Must be set before the view is used, since calling an empty std::function throws.
  std::function<void(const Variant&, Variant&)> answer;
  std::int32_t command = 0;
  std::int32_t option = 0;

  void ExecWB(std::int32_t cmd, std::int32_t opt, const Variant& in, Variant& out) override {
    command = cmd;
    option = opt;
    answer(in, out);
  }
  std::int32_t GetBodyWidth() const override { return 800; }
  std::int32_t GetBodyHeight() const override { return 580; }
};

class Frame : public ScalableFrame {
 public:
  View* view = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool centred = false;

  // May be null, for a frame that shows no page.
  ScalableHtmlView* GetHtmlView() override { return view; }
  void Resize(std::int32_t w, std::int32_t h) override {
    width = w;
    height = h;
  }
  void CenterWindow() override { centred = true; }
};

TEST(HtmlViewScalingTest, AZoomTheBrowserTookResizesTheFrameToTheScaledPage) {
  View view;
  // Giving the input back as the answer means that the browser took the zoom.
  view.answer = [](const Variant& in, Variant& out) { out = in; };
  Frame frame;
  frame.view = &view;
  EXPECT_TRUE(ApplyWindowScalingToHtmlView(frame, 3));
  EXPECT_EQ(view.command, OLECMDID_OPTICAL_ZOOM);
  EXPECT_EQ(view.option, OLECMDEXECOPT_DONTPROMPTUSER);
  // Step 3 is 150 percent: 800 becomes 1200, and the height of 580 becomes 870.
  EXPECT_EQ(frame.width, 1200);
  EXPECT_EQ(frame.height, 870);
  EXPECT_TRUE(frame.centred);
}

TEST(HtmlViewScalingTest, NothingChangesWhenTheZoomDidNotTakeEffect) {
  const std::function<void(const Variant&, Variant&)> answers[] = {
      [](const Variant&, Variant& out) { out = Variant::Int(100); },  // another percent
      [](const Variant&, Variant&) {},                                // no answer
      [](const Variant&, Variant& out) { out = Variant::Null(); },    // no number
  };
  for (const auto& answer : answers) {
    View view;
    view.answer = answer;
    Frame frame;
    frame.view = &view;
    EXPECT_FALSE(ApplyWindowScalingToHtmlView(frame, 2));
    // The size still has its starting value, so Resize wasn't called with a real width.
    EXPECT_EQ(frame.width, 0);
    EXPECT_FALSE(frame.centred);
  }
  Frame withoutView;
  EXPECT_FALSE(ApplyWindowScalingToHtmlView(withoutView, 2));
}

}  // namespace
}  // namespace zm::utils

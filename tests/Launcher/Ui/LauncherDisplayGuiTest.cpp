// The launcher program with its real page on a virtual display (Xvfb)
// whose resolution the test changes through RandR, as a player's desktop
// would, and whose scale it changes as the desktop's settings manager: the
// launcher scales its window again for the new screen, the page gets the
// step and the scale choices the screen now allows, once per change.
// Screenshots of the screen after each change are kept under
// <build>/artifacts/launcher_display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Desktop/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "support/Desktop/ScreenPictures.h"
#include "support/Desktop/ShownWindows.h"

namespace {

using zm::String;

// The launcher's page is 800 by 580; a screen of 1600 by 1200 fits every
// step (200 %: 1600 by 1160), 1024 by 768 only 100 % and 125 %.
constexpr zm::testing::VirtualSession kSession{"ZM_LAUNCHER_DISPLAY_SESSION", "1600x1200x24"};


struct Frame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Frame& other) const {
    return left == other.left && top == other.top && width == other.width && height == other.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
  return out << frame.width << "x" << frame.height << "+" << frame.left << "+" << frame.top;
}

int g_lastXError = 0;
int KeepXError(Display*, XErrorEvent* error) {
  g_lastXError = error->error_code;
  return 0;
}

// The virtual display through a connection of the test's own.
class VirtualScreen {
 public:
  VirtualScreen() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(&KeepXError); }
  ~VirtualScreen() {
    if (display_) XCloseDisplay(display_);
  }
  VirtualScreen(const VirtualScreen&) = delete;
  VirtualScreen& operator=(const VirtualScreen&) = delete;

  bool IsOpen() const { return display_ != nullptr; }

  // Gives the screen and its one output this resolution (no larger than
  // the one the server started with), in one go as a desktop's settings do.
  bool Resize(int width, int height) {
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResources(display_, root);
    if (!resources || resources->noutput < 1 || resources->ncrtc < 1) return false;
    const RROutput output = resources->outputs[0];
    const RRCrtc crtc = resources->crtcs[0];
    RRMode mode = 0;
    for (int i = 0; i < resources->nmode; ++i) {
      if (static_cast<int>(resources->modes[i].width) == width && static_cast<int>(resources->modes[i].height) == height) {
        mode = resources->modes[i].id;
      }
    }
    g_lastXError = 0;
    if (!mode) {
      std::string name = std::to_string(width) + "x" + std::to_string(height);
      XRRModeInfo info{};
      info.width = static_cast<unsigned>(width);
      info.height = static_cast<unsigned>(height);
      info.hTotal = info.width;
      info.vTotal = info.height;
      info.dotClock = 60ul * info.width * info.height;
      info.name = name.data();
      info.nameLength = static_cast<unsigned>(name.size());
      mode = XRRCreateMode(display_, root, &info);
      XRRAddOutputMode(display_, output, mode);
    }
    XRRCrtcInfo* current = XRRGetCrtcInfo(display_, resources, crtc);
    const bool shrinking = current && (static_cast<int>(current->width) > width || static_cast<int>(current->height) > height);
    if (current) XRRFreeCrtcInfo(current);
    // The screen always holds the output's picture: it grows first and
    // shrinks last.
    const int millimetresWide = width * 254 / 960;
    const int millimetresHigh = height * 254 / 960;
    XGrabServer(display_);
    if (!shrinking) XRRSetScreenSize(display_, root, width, height, millimetresWide, millimetresHigh);
    RROutput outputs[] = {output};
    const Status status = XRRSetCrtcConfig(display_, resources, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, outputs, 1);
    if (shrinking) XRRSetScreenSize(display_, root, width, height, millimetresWide, millimetresHigh);
    XUngrabServer(display_);
    XSync(display_, False);
    XRRFreeScreenResources(resources);
    return status == RRSetConfigSuccess && g_lastXError == 0;
  }

  // Acts as the desktop's settings manager (XSETTINGS) and has the
  // programs draw each of their pixels as scale by scale pixels.
  bool SetWindowScale(int scale) {
    const Window root = DefaultRootWindow(display_);
    const Atom selection = XInternAtom(display_, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
    if (!settingsOwner_) settingsOwner_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    // The settings in this machine's byte order: one integer.
    std::string data;
    const auto card = [&data](std::uint32_t value, std::size_t bytes) {
      data.append(reinterpret_cast<const char*>(&value), bytes);
    };
    const std::uint32_t one = 1;
    data += static_cast<char>(*reinterpret_cast<const unsigned char*>(&one) == 1 ? LSBFirst : MSBFirst);
    data.append(3, '\0');
    card(++settingsSerial_, 4);
    card(1, 4);
    const std::string name = "Gdk/WindowScalingFactor";
    data += '\0';  // an integer
    data += '\0';
    card(static_cast<std::uint32_t>(name.size()), 2);
    data += name;
    data.append((4 - name.size() % 4) % 4, '\0');
    card(settingsSerial_, 4);
    card(static_cast<std::uint32_t>(scale), 4);
    g_lastXError = 0;
    XChangeProperty(display_, settingsOwner_, settings, settings, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    if (XGetSelectionOwner(display_, selection) != settingsOwner_) {
      XSetSelectionOwner(display_, selection, settingsOwner_, CurrentTime);
      XEvent manager{};
      manager.xclient.type = ClientMessage;
      manager.xclient.window = root;
      manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
      manager.xclient.format = 32;
      manager.xclient.data.l[0] = CurrentTime;
      manager.xclient.data.l[1] = static_cast<long>(selection);
      manager.xclient.data.l[2] = static_cast<long>(settingsOwner_);
      XSendEvent(display_, root, False, StructureNotifyMask, &manager);
    }
    XSync(display_, False);
    return g_lastXError == 0 && XGetSelectionOwner(display_, selection) == settingsOwner_;
  }

  Frame ScreenSize() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &attributes);
    return Frame{0, 0, attributes.width, attributes.height};
  }

  // The shown top-level window of the process (the largest, should it have
  // several); nothing while it shows none.
  std::optional<Frame> WindowOf(pid_t pid) {
    std::optional<Frame> found;
    for (const zm::testing::ShownWindow& window : zm::testing::ShownWindowsOf(display_, pid)) {
      const Frame frame{window.left, window.top, window.width, window.height};
      if (!found || frame.width * frame.height > found->width * found->height) found = frame;
    }
    return found;
  }

  // The picture of the area as RGB bytes; empty when it cannot be read.
  std::string Pixels(const Frame& area) {
    return zm::testing::ScreenPixels(display_, area.left, area.top, area.width, area.height);
  }

  bool SaveScreen(const std::string& path) { return zm::testing::SaveScreenPicture(display_, path); }

 private:
  Display* display_;
  Window settingsOwner_ = 0;
  std::uint32_t settingsSerial_ = 0;
};

// The choices the launcher sends for steps 1 to 5 ('1' enabled).
std::string ChoicesCall(const char* enabled) {
  String json = L"{\"zoomlist\":{";
  for (int step = 1; step <= 5; ++step) {
    if (step > 1) json += L",";
    json += String::Format(L"\"%d\":{\"enabled\":\"%s\",\"label\":\"%d%%\"}", step,
                           String(enabled[step - 1] == '1' ? L"true" : L"false"), 100 + 25 * (step - 1));
  }
  json += L"}}";
  return zm::utils::FormatPageCall(L"initWindowScalingOptions", {json});
}

std::string StepCall(int step) {
  return zm::utils::FormatPageCall(L"setWindowScaling", {String::Format(L"%d", step)});
}

class LauncherDisplayGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_display", 0755);
    LauncherGameFolderTest::SetUp();
    // The scale option is offered and set to 150 %; updates come from
    // nowhere.
    zm::testing::WriteBytes((game_ / "SorvoLauncher.cfg").string(),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
                            "<display_scaling>1</display_scaling><window_scaling>3</window_scaling>"
                            "<client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
                            "<patch_info_urls><item>http://127.0.0.1:1/update</item></patch_info_urls></info>\n");
  }

  // Waits until the trace, from the offset on, has the lines in this order;
  // the offset then points past the last of them.
  bool TraceHasInOrder(std::size_t& offset, const std::vector<std::string>& lines) const {
    std::size_t end = offset;
    const bool found = zm::testing::WaitUntil([&] {
      const std::string trace = Trace();
      std::size_t at = offset;
      for (const std::string& line : lines) {
        at = trace.find(line + "\n", at);
        if (at == std::string::npos) return false;
        at += line.size() + 1;
      }
      end = at;
      return true;
    }, zm::testing::kWholeProgramBound);
    if (found) offset = end;
    return found;
  }

  int CountInTrace(const std::string& part, std::size_t from) const {
    const std::string trace = Trace();
    int count = 0;
    for (std::size_t at = trace.find(part, from); at != std::string::npos; at = trace.find(part, at + 1)) ++count;
    return count;
  }

  // Waits until the launcher's window has this frame and shows the page,
  // then keeps a picture of the screen.
  void ExpectWindowThenScreenshot(VirtualScreen& screen, pid_t pid, const Frame& expected, const std::string& name) {
    std::optional<Frame> window;
    std::string previous;
    const bool placed = zm::testing::WaitUntil([&] {
      window = screen.WindowOf(pid);
      if (!window || !(*window == expected)) return false;
      const std::string pixels = screen.Pixels(*window);
      const bool settled = IsPainted(pixels) && AlmostSame(pixels, previous);
      previous = pixels;
      return settled;
    });
    if (window) {
      EXPECT_TRUE(placed) << "the window is " << *window << ", expected " << expected;
    } else {
      ADD_FAILURE() << "the launcher shows no window";
    }
    EXPECT_TRUE(screen.SaveScreen(std::string(ZM_ARTIFACTS_DIR "/launcher_display/") + name + ".png")) << name;
  }

  // The page's dark face covers the window: an unpainted part shows the
  // window's light background.
  static bool IsPainted(const std::string& rgb) {
    if (rgb.empty()) return false;
    std::size_t light = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      const auto channel = [&](std::size_t at) { return static_cast<unsigned char>(rgb[at]); };
      if (channel(i) > 0xD0 && channel(i + 1) > 0xD0 && channel(i + 2) > 0xD0) ++light;
    }
    return light * 50 < rgb.size() / 3;
  }

  // Two pictures differ in no more than a few pixels (the page's stars
  // twinkle): the engine has finished drawing.
  static bool AlmostSame(const std::string& one, const std::string& other) {
    if (one.size() != other.size()) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < one.size(); i += 3) {
      if (one.compare(i, 3, other, i, 3) != 0) ++differing;
    }
    return differing * 100 < one.size() / 3;
  }
};

TEST_F(LauncherDisplayGuiTest, AResolutionChangeScalesTheWindowAgainAndRefreshesTheChoices) {
  if (!kSession.Inside()) {
    return kSession.Run("LauncherDisplayGuiTest.AResolutionChangeScalesTheWindowAgainAndRefreshesTheChoices");
  }
  VirtualScreen screen;
  ASSERT_TRUE(screen.IsOpen());
  ASSERT_EQ(screen.ScreenSize(), (Frame{0, 0, 1600, 1200}));
  zm::testing::ChildOptions options;
  options.output = zm::testing::ChildStream::File(program_.string() + ".out");
  // The page on the desktop, whatever the test's own setting.
  options.unset = {"VELMORA_PAGE_HOST"};
  zm::testing::LauncherProcess launcher({program_.string()}, options);

  // The first layout keeps 150 %; the update that the page's load started
  // has failed (nothing serves it), so the page-ready calls are all made.
  std::size_t offset = 0;
  ASSERT_TRUE(TraceHasInOrder(offset, {StepCall(3)})) << Trace();
  ASSERT_TRUE(zm::testing::WaitUntil([&] { return Trace().find("\", \"ERROR\")\n") != std::string::npos; }))
      << Trace();
  ExpectWindowThenScreenshot(screen, launcher.pid(), Frame{200, 165, 1200, 870}, "1_150_percent_on_1600x1200");
  offset = Trace().size();
  const std::size_t changesStart = offset;

  // A smaller screen: 150 % no longer fits, the step goes back to 100 %
  // and the page offers only what fits.
  ASSERT_TRUE(screen.Resize(1024, 768));
  ASSERT_TRUE(TraceHasInOrder(offset, {ChoicesCall("11000"), StepCall(1)})) << Trace().substr(changesStart);
  ExpectWindowThenScreenshot(screen, launcher.pid(), Frame{112, 94, 800, 580}, "2_100_percent_on_1024x768");

  // Back to the large screen: every choice is offered again, the step stays.
  ASSERT_TRUE(screen.Resize(1600, 1200));
  ASSERT_TRUE(TraceHasInOrder(offset, {ChoicesCall("11111"), StepCall(1)})) << Trace().substr(changesStart);
  ExpectWindowThenScreenshot(screen, launcher.pid(), Frame{400, 310, 800, 580}, "3_100_percent_on_1600x1200");

  // The desktop doubles its scale: the window has half the pixels of the
  // screen to fill, where only 100 % fits.
  ASSERT_TRUE(screen.SetWindowScale(2));
  ASSERT_TRUE(TraceHasInOrder(offset, {ChoicesCall("10000"), StepCall(1)})) << Trace().substr(changesStart);
  ExpectWindowThenScreenshot(screen, launcher.pid(), Frame{0, 20, 1600, 1160}, "4_100_percent_at_scale_2_on_1600x1200");

  // One call per change, however many notices the desktop sent for it.
  EXPECT_EQ(CountInTrace("initWindowScalingOptions(", changesStart), 3) << Trace().substr(changesStart);
}

}  // namespace

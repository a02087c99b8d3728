#pragma once
// A page host without a display: it loads the program's own pages from the
// resources (reading their title and the body's inline size from the
// markup, without running scripts), keeps the window's state as plain
// values and records every script call. What a page would do (post a form,
// follow a link, ask for a window, press the close button) a test makes it
// do; the view sees exactly what a rendering engine would report.
// Documents complete from the message loop, as they do in a real engine.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Launcher/Page/PageHost.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"

// VELMORA_PAGE_HOST=headless makes the program show its page here instead
// of on the desktop (runs of the whole program in tests).
constexpr const char* kPageHostVariable = "VELMORA_PAGE_HOST";
bool HeadlessPageHostRequested();

// VELMORA_PAGE_INPUT names a file from which a headless host takes what its
// page does, one line at a time as lines are appended (another process, a
// test, writes them):
//
//   submit <form body>     the page posts the form ("cmd=PCMD_ON_PLAY&...")
//   key <key> [ctrl]       a key pressed and let go: a letter, a digit or F1..F12
//   close                  the desktop's close button
//
// Other lines are skipped.
constexpr const char* kPageInputVariable = "VELMORA_PAGE_INPUT";

class HeadlessPageHost : public IPageHost {
 public:
  struct Call {
    zm::String function;
    std::vector<zm::String> arguments;
  };

  explicit HeadlessPageHost(zm::platform::MessageLoop& loop);
  ~HeadlessPageHost() override;

  // IPageHost.
  void SetEvents(PageEvents* events) override { events_ = events; }
  void Navigate(const zm::String& url) override;
  bool CallFunction(const zm::String& name, const std::vector<zm::String>& arguments) override;
  bool SetZoomPercent(std::int32_t percent) override;
  std::int32_t GetZoomPercent() const override { return zoomPercent_; }
  void SetTitle(const zm::String& title) override { windowTitle_ = title; }
  void Resize(std::int32_t width, std::int32_t height) override;
  void CenterOnScreen() override;
  void Show(ShowMode mode) override { shown_ = mode; }
  void Present() override { ++presented_; }
  std::vector<zm::utils::MonitorRect> GetMonitors() const override { return monitors_; }
  zm::utils::MonitorRect GetDesktopRect() const override;
  zm::utils::MonitorRect GetWindowRect() const override;
  void Move(std::int32_t left, std::int32_t top) override;
  void SetSensitive(bool sensitive) override { sensitive_ = sensitive; }
  void BeginMoveDrag() override {}
  void SetIcon(std::int32_t iconId, bool overlay) override;
  // Plug-in windows: none is made unless a test allows them; then make
  // runs without a parent and its result stands for the window.
  void* CreatePluginWindow(const std::function<void*(void* parent)>& make, bool shown) override;
  void ShowPluginWindow(void* window) override;
  void DestroyPluginWindow(void* window) override;
  void SetWindowReports(WindowReports reports) override { reports_ = std::move(reports); }

  // The screen the window is shown on (one 1920 by 1080 monitor unless set);
  // the first monitor is the desktop.
  void SetMonitors(std::vector<zm::utils::MonitorRect> monitors) { monitors_ = std::move(monitors); }
  // The screen changes to these monitors, and the view hears of it as
  // from a desktop.
  void ChangeDisplay(std::vector<zm::utils::MonitorRect> monitors);

  // What the page does. A form posted (by the top-level page unless the
  // frame says otherwise), its action resolved against the page's address
  // as a browser does; true when the view let the navigation go on.
  bool SubmitForm(const zm::String& action, const std::string& body,
                  PageNavigation::Frame frame = PageNavigation::Frame::Main);
  bool FollowLink(const zm::String& url, PageNavigation::Frame frame);
  // True when the view would let the engine open the window.
  bool OpenWindow(const zm::String& url);
  void PressClose();
  // Input on its way to the page; true when the page gets it.
  bool Input(const PageInput& input);
  // One line of the page-input file (above); false when it means nothing.
  bool PerformInputLine(const std::string& line);

  // What the host was asked.
  const std::vector<Call>& Calls() const { return calls_; }
  const zm::String& CurrentUrl() const { return currentUrl_; }
  const zm::String& WindowTitle() const { return windowTitle_; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  ShowMode Shown() const { return shown_; }
  int CenteredCount() const { return centered_; }
  int PresentedCount() const { return presented_; }
  bool Sensitive() const { return sensitive_; }
  // The last icon set and whether it was shown as an overlay.
  std::int32_t Icon() const { return icon_; }
  bool IconOverlay() const { return iconOverlay_; }

  // Plug-in windows, as a test sees them.
  void AllowPluginWindows() { pluginWindowsAllowed_ = true; }
  // The windows kept, oldest first.
  std::vector<void*> PluginWindows() const;
  bool PluginWindowShown(void* window) const;
  int PluginWindowsDestroyed() const { return pluginWindowsDestroyed_; }
  // What the desktop would report.
  void ReportMinimized(bool minimized);
  void ReportPluginWindowGone(void* window);

  // The address relative to the current page ("tarrow_launcher:" is a path,
  // not a scheme: "_" cannot be part of one).
  zm::String Resolve(const zm::String& reference) const;

 private:
  bool pvt_Load(const zm::String& url, PageNavigation::Frame frame);
  void pvt_Complete(std::uintptr_t load);
  void pvt_ReadInputFile();
  // False when the window is not kept.
  bool pvt_ForgetPluginWindow(void* window);

  PageEvents* events_ = nullptr;
  std::vector<Call> calls_;
  zm::String currentUrl_;
  bool hasDocument_ = false;
  PageDocument pending_;
  std::uintptr_t loads_ = 0;
  zm::String windowTitle_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t zoomPercent_ = 100;
  std::vector<zm::utils::MonitorRect> monitors_{zm::utils::MonitorRect{0, 0, 1920, 1080}};
  std::int32_t left_ = 0;
  std::int32_t top_ = 0;
  bool sensitive_ = true;
  std::int32_t icon_ = 0;
  bool iconOverlay_ = false;
  // The page-input file and how far it has been read.
  std::string inputFile_;
  std::uint64_t inputRead_ = 0;
  std::string inputPartial_;
  ShowMode shown_ = ShowMode::Hidden;
  bool pluginWindowsAllowed_ = false;
  struct PluginWindowState {
    void* window;
    bool shown;
  };
  std::vector<PluginWindowState> pluginWindows_;
  int pluginWindowsDestroyed_ = 0;
  WindowReports reports_;
  int centered_ = 0;
  int presented_ = 0;
  std::unique_ptr<zm::platform::MessageWindow> window_;
};

#pragma once
// The window that shows the launcher's page, and the browser engine in it,
// as the launcher's HTML view and its host window use them. One back end
// renders with the desktop's web engine (Launcher/Ui); a headless one serves
// the same page protocol without a display (tests, windowless runs).
//
// Everything here happens on the UI thread. The engine reports what the page
// does through PageEvents; it never acts on a command itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Base/System/SettingValues.h"
#include "Base/Text/String.h"

// A navigation the engine is about to make.
struct PageNavigation {
  enum class Frame {
    // The top-level document.
    Main,
    // A frame inside it.
    Sub,
    // The engine cannot tell; only ever for the own "res" pages.
    Unknown,
  };

  zm::String url;
  Frame frame = Frame::Unknown;
  // The page asked for a window of its own.
  bool newWindow = false;
  // The form body it posts (application/x-www-form-urlencoded), if any.
  std::optional<std::string> body;
};

// A key or mouse button the user pressed in the window, before the page
// sees it. Keys keep the desktop-independent codes of the Windows virtual
// keys ('A'..'Z', '0'..'9', 0x70 F1 ... 0x7B F12, 0x11 Control); any
// other key is 0.
struct PageInput {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, ButtonDoubleClick, Wheel };
  static constexpr std::uint32_t kKeyControl = 0x11;
  static constexpr std::uint32_t kKeyF1 = 0x70;
  static constexpr std::uint32_t kKeyF5 = 0x74;
  enum Button { kLeftButton = 1, kMiddleButton = 2, kRightButton = 3 };

  Kind kind = Kind::KeyDown;
  std::uint32_t key = 0;
  // A Control key was held.
  bool ctrl = false;
  // 1 left, 2 middle, 3 right, higher numbers the extra buttons.
  int button = 0;
};

// What the engine read from a loaded document.
struct PageDocument {
  zm::String url;
  // Absent when the document could not be asked.
  std::optional<zm::String> title;
  // The body's inline style width and height as written ("1016px"); an
  // empty text when the style sets none; absent without a body.
  std::optional<zm::String> bodyWidth;
  std::optional<zm::String> bodyHeight;
};

class PageEvents {
 public:
  virtual ~PageEvents() = default;
  // True lets the navigation go on; false drops it without a trace.
  virtual bool OnBeforeNavigate(const PageNavigation& navigation) = 0;
  // The top-level document finished loading.
  virtual void OnDocumentComplete(const PageDocument& document) = 0;
  // The user asked the window to close (the desktop's close button).
  virtual void OnCloseRequest() = 0;
  // Input on its way to the page; true swallows it.
  virtual bool OnInput(const PageInput& input) {
    (void)input;
    return false;
  }
  // The screen changed under the window: a monitor came, went or changed
  // its size, or the window's scale factor changed. The desktop's several
  // notices of one change arrive as one call.
  virtual void OnDisplayChange() {}
};

class IPageHost {
 public:
  enum class ShowMode { Normal, Minimized, Hidden };

  virtual ~IPageHost() = default;

  // The receiver of the engine's reports; null detaches it.
  virtual void SetEvents(PageEvents* events) = 0;

  // Loads the address into the top-level frame.
  virtual void Navigate(const zm::String& url) = 0;
  // Calls the function of the loaded page with the texts as string
  // arguments, in order, handed over as values. Calls are made in the
  // order given, after the ones before. False when no document has loaded.
  virtual bool CallFunction(const zm::String& name, const std::vector<zm::String>& arguments) = 0;

  // The page's optical zoom in percent; false when the engine cannot zoom.
  virtual bool SetZoomPercent(std::int32_t percent) = 0;
  virtual std::int32_t GetZoomPercent() const = 0;

  // The window.
  virtual void SetTitle(const zm::String& title) = 0;
  // The new size, keeping the position.
  virtual void Resize(std::int32_t width, std::int32_t height) = 0;
  virtual void CenterOnScreen() = 0;
  virtual void Show(ShowMode mode) = 0;
  // Brings the window to the front and gives it the focus.
  virtual void Present() = 0;

  // The screen, for the window's scale and placement. Hosts that cannot
  // tell answer no monitors and an empty frame.
  virtual std::vector<zm::utils::MonitorRect> GetMonitors() const { return {}; }
  // The work area of the screen the window is on.
  virtual zm::utils::MonitorRect GetDesktopRect() const { return {}; }
  // The window's outer frame on the screen.
  virtual zm::utils::MonitorRect GetWindowRect() const { return {}; }
  // Moves the window's top-left corner, keeping its size.
  virtual void Move(std::int32_t left, std::int32_t top) {
    (void)left;
    (void)top;
  }
  // The user moves the window with the pointer from where it is now, until
  // the button is released.
  virtual void BeginMoveDrag() {}
  // Whether the window takes input (false while a dialog of its own is up).
  virtual void SetSensitive(bool sensitive) { (void)sensitive; }
  // The window's icon by the program's icon id; overlay: the taskbar
  // shows the attention mark over the normal icon.
  virtual void SetIcon(std::int32_t iconId, bool overlay) {
    (void)iconId;
    (void)overlay;
  }

  // Windows of updater plug-ins, any number. make gets the toolkit window
  // of this host as the parent and returns the plug-in's toplevel window,
  // transient for it. The host shows it over its window, once that is on
  // the screen, unless shown is false (then ShowPluginWindow shows it
  // later), and keeps it until DestroyPluginWindow or the host's end. Null
  // when none was made: this host makes none, or make gave none.
  virtual void* CreatePluginWindow(const std::function<void*(void* parent)>& make, bool shown) {
    (void)make;
    (void)shown;
    return nullptr;
  }
  // These do nothing for a window the host does not keep.
  virtual void ShowPluginWindow(void* window) { (void)window; }
  virtual void DestroyPluginWindow(void* window) { (void)window; }
  // The window's web view zoomed to the percent and the window sized by
  // the same factor from its size when made; nothing for a window without
  // a web view, which has nothing to zoom.
  virtual void ScalePluginWindow(void* window, std::int32_t percent) {
    (void)window;
    (void)percent;
  }
  // Centred on the work area of the primary screen.
  virtual void CenterPluginWindowOnDesktop(void* window) { (void)window; }
  // What the desktop did to the windows: the host's window minimized or
  // brought back, and a plug-in's window gone without DestroyPluginWindow
  // (its own code or the desktop's close button).
  struct WindowReports {
    std::function<void(bool minimized)> minimizedChanged;
    std::function<void(void* window)> pluginWindowGone;
  };
  virtual void SetWindowReports(WindowReports reports) { (void)reports; }
};

#pragma once
// A window manager on the test's virtual display (openbox, as scripts/setup.sh
// installs it), for tests of what only a window manager does: minimizing
// and bringing back, as a player does from the task bar. Its settings are
// the system's without the iconify animation: openbox animates by moving
// the real frame, so a window's place read meanwhile is the animation's
// (desktops that composite leave it where it is). Include it after every
// other header: Xlib's macros (None, Status, Bool) break some.

#include <signal.h>

#include <string>

#include "support/Processes/ChildProcess.h"
#include "support/Processes/LauncherProcess.h"
#include "support/TempFolder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zm::testing {

class WindowManager {
 public:
  // Started on the display and ready once it announces itself on the root
  // window (EWMH's supporting-WM check), the moment it manages windows.
  explicit WindowManager(Display* display)
      : display_(display), manager_({"openbox", "--sm-disable", "--config-file", Settings(settings_)}, Options()) {
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    ready_ = manager_.Started() && WaitUntil([&] {
               Atom type = None;
               int format = 0;
               unsigned long items = 0, after = 0;
               unsigned char* data = nullptr;
               const bool announced =
                   XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &items, &after, &data) == Success &&
                   data && items == 1;
               if (data) XFree(data);
               return announced;
             });
  }
  ~WindowManager() {
    manager_.Signal(SIGTERM);
    manager_.Wait();
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Ready() const { return ready_; }

  // What a task bar asks when the player picks the window: bring it to the
  // front, out of its minimized state.
  void Activate(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager or task bar
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display_);
  }

 private:
  static std::string Settings(const TempFolder& folder) {
    std::string settings = ReadBytes("/etc/xdg/openbox/rc.xml");
    const std::string animated = "<animateIconify>yes</animateIconify>";
    const std::size_t at = settings.find(animated);
    if (at != std::string::npos) settings.replace(at, animated.size(), "<animateIconify>no</animateIconify>");
    const std::string path = (folder.path() / "rc.xml").string();
    WriteBytes(path, settings);
    return path;
  }
  static ChildOptions Options() {
    ChildOptions options;
    options.output = ChildStream::Null();
    options.error = ChildStream::Null();
    options.searchPath = true;
    return options;
  }

  Display* display_;
  TempFolder settings_;
  ChildProcess manager_;
  bool ready_ = false;
};

}  // namespace zm::testing

#pragma once
// The top-level windows of a process on an X display, read as a window
// manager reads them: the process id the toolkit sets (_NET_WM_PID), the
// map state, the frame on the screen, the title, the class hint, the window
// it stands over (WM_TRANSIENT_FOR) and whether a window manager holds it
// iconic (WM_STATE). Found with or without a window manager: one that
// reparents puts each window into a frame of its own. Include it after
// every other header: Xlib's macros (None, Status, Bool) break some.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zm::testing {

struct ShownWindow {
  Window id = 0;
  // Where it is on the screen.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // Mapped, and every window it sits in too.
  bool viewable = false;
  // A window manager keeps it iconic (minimized).
  bool iconic = false;
  // The class hint, when the window has one.
  bool hasClassHint = false;
  std::string name;
  std::string windowClass;
  // The title as the toolkit sets it (UTF-8).
  std::string title;
  // The window this one stands over; 0 when none.
  Window transientFor = 0;
};

namespace detail {

// The first item of a 32-bit property, when the window has it.
inline bool ReadCardinal(Display* display, Window window, Atom property, Atom type, unsigned long& value) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &items, &after,
                                       &data) == Success &&
                    data && items == 1 && format == 32;
  if (read) value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return read;
}

inline std::string WindowTitle(Display* display, Window window) {
  std::string title;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
          Success &&
      data && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data) XFree(data);
  return title;
}

// Each window under parent, depth first; a window the visitor takes is not
// gone into.
inline void VisitWindows(Display* display, Window parent, const std::function<bool(Window)>& take) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    if (!take(children[i])) VisitWindows(display, children[i], take);
  }
  if (children) XFree(children);
}

}  // namespace detail

// Every top-level window of the process, shown or not (the toolkit's
// hidden leader window among them). A window may go while it is read (any
// program's, as every window is asked for its process): that is no error,
// and the window is left out or read as gone.
inline std::vector<ShownWindow> WindowsOf(Display* display, pid_t pid) {
  std::vector<ShownWindow> found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return found;
  XSync(display, False);
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom stateAtom = XInternAtom(display, "WM_STATE", False);
  const Window root = DefaultRootWindow(display);
  detail::VisitWindows(display, root, [&](Window candidate) {
    unsigned long owner = 0;
    if (!detail::ReadCardinal(display, candidate, pidAtom, XA_CARDINAL, owner)) return false;
    if (static_cast<pid_t>(owner) != pid) return true;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, candidate, &attributes)) return true;
    ShownWindow window;
    window.id = candidate;
    Window child = 0;
    XTranslateCoordinates(display, candidate, root, 0, 0, &window.left, &window.top, &child);
    window.width = attributes.width;
    window.height = attributes.height;
    window.viewable = attributes.map_state == IsViewable;
    unsigned long state = 0;
    window.iconic = detail::ReadCardinal(display, candidate, stateAtom, stateAtom, state) && state == IconicState;
    window.title = detail::WindowTitle(display, candidate);
    Window over = 0;
    if (XGetTransientForHint(display, candidate, &over)) window.transientFor = over;
    XClassHint hint{};
    if (XGetClassHint(display, candidate, &hint)) {
      window.hasClassHint = true;
      window.name = hint.res_name ? hint.res_name : "";
      window.windowClass = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    found.push_back(window);
    return true;
  });
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

// The process's windows the screen shows.
inline std::vector<ShownWindow> ShownWindowsOf(Display* display, pid_t pid) {
  std::vector<ShownWindow> shown;
  for (const ShownWindow& window : WindowsOf(display, pid)) {
    if (window.viewable) shown.push_back(window);
  }
  return shown;
}

}  // namespace zm::testing

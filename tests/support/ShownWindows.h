#pragma once
// The shown top-level windows of a process on an X display, read as a
// window manager reads them: the process id the toolkit sets
// (_NET_WM_PID), the map state, the frame, the title, the class hint and
// the window it stands over (WM_TRANSIENT_FOR). Include it
// after every other header: Xlib's macros (None, Status, Bool) break some.

#include <sys/types.h>

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zm::testing {

struct ShownWindow {
  Window id = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // The class hint, when the window has one.
  bool hasClassHint = false;
  std::string name;
  std::string windowClass;
  // The title as the toolkit sets it (UTF-8).
  std::string title;
  // The window this one stands over; 0 when none.
  Window transientFor = 0;
};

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

// A window may go while it is read: the caller's X error handler sees that.
inline std::vector<ShownWindow> ShownWindowsOf(Display* display, pid_t pid) {
  std::vector<ShownWindow> shown;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (pidAtom == None || !XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return shown;
  }
  for (unsigned i = 0; i < count; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ours = XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &items, &after, &data) == Success &&
                      data && items == 1 && format == 32 &&
                      static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    if (!ours) continue;
    // The toolkit's hidden leader window has the pid too.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    ShownWindow window;
    window.id = children[i];
    window.title = WindowTitle(display, children[i]);
    Window over = 0;
    if (XGetTransientForHint(display, children[i], &over)) window.transientFor = over;
    window.left = attributes.x;
    window.top = attributes.y;
    window.width = attributes.width;
    window.height = attributes.height;
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      window.hasClassHint = true;
      window.name = hint.res_name ? hint.res_name : "";
      window.windowClass = hint.res_class ? hint.res_class : "";
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    shown.push_back(window);
  }
  if (children) XFree(children);
  return shown;
}

}  // namespace zm::testing

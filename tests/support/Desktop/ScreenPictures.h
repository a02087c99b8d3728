#pragma once
// Pictures of an X screen as the server holds them, kept as PNG files for
// the people who read a test's artifacts. Include it after every other
// header: Xlib's macros (None, Status, Bool) break some.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zm::testing {

// The area as RGB bytes, row by row, cut to the screen (a window may reach
// past its edge); empty when nothing of it can be read.
inline std::string ScreenPixels(Display* display, int left, int top, int width, int height) {
  std::string rgb;
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &screen)) return rgb;
  const int right = std::min(left + width, screen.width);
  const int bottom = std::min(top + height, screen.height);
  left = std::max(left, 0);
  top = std::max(top, 0);
  width = right - left;
  height = bottom - top;
  if (width <= 0 || height <= 0) return rgb;
  XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rgb += static_cast<char>((pixel & image->red_mask) >> 16);
      rgb += static_cast<char>((pixel & image->green_mask) >> 8);
      rgb += static_cast<char>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return rgb;
}

// Waits a while (20 s at most) for the area's picture to stop changing, as
// a page draws its last state after the call that brought it. For pictures
// kept for people: an area that keeps changing is no failure.
inline void LetAreaSettle(Display* display, int left, int top, int width, int height) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string previous;
  while (std::chrono::steady_clock::now() < end) {
    std::string now = ScreenPixels(display, left, top, width, height);
    if (!now.empty() && now == previous) return;
    previous = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// As LetAreaSettle, once the area shows more than one colour: a window that
// has just appeared is one blank colour until its page first draws.
inline void LetAreaDrawAndSettle(Display* display, int left, int top, int width, int height) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const std::string pixels = ScreenPixels(display, left, top, width, height);
    bool uniform = true;
    for (std::size_t at = 3; uniform && at + 2 < pixels.size(); at += 3) uniform = pixels.compare(at, 3, pixels, 0, 3) == 0;
    if (!pixels.empty() && !uniform) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  LetAreaSettle(display, left, top, width, height);
}

// The whole screen, at its present size, as a PNG file.
inline bool SaveScreenPicture(Display* display, const std::string& path) {
  XWindowAttributes screen{};
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &screen)) return false;
  const std::string rgb = ScreenPixels(display, 0, 0, screen.width, screen.height);
  if (rgb.empty()) return false;
  GdkPixbuf* picture =
      gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgb.data()), GDK_COLORSPACE_RGB, FALSE, 8, screen.width,
                               screen.height, screen.width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(picture);
  return saved;
}

}  // namespace zm::testing

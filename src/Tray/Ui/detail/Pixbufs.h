#pragma once
// Icon and bitmap handles of the tray views are GdkPixbuf objects, one
// reference each owned by the icon cache.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

namespace zm::tray::detail {

inline GdkPixbuf* PixbufOf(std::uintptr_t handle) {
  return handle ? GDK_PIXBUF(reinterpret_cast<GObject*>(handle)) : nullptr;
}

inline std::uintptr_t HandleOf(GdkPixbuf* pixbuf) { return reinterpret_cast<std::uintptr_t>(pixbuf); }

}  // namespace zm::tray::detail

#pragma once
// The icons and menu pictures of the tray updater's windows, loaded from the
// program's icon resources once per name and size and kept until the cache
// goes. What an icon is belongs to the view layer, which supplies the loader;
// here an icon is an opaque handle, 0 for none.

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>

#include "Base/Text/String.h"

using IconHandle = std::uintptr_t;
using BitmapHandle = std::uintptr_t;

class IconLoader {
 public:
  virtual ~IconLoader() = default;
  // The icon resource's image nearest to the size, at that size; 0 when the
  // resource is missing or cannot be read.
  virtual IconHandle LoadIcon(const zm::String& resourceName, int width, int height) = 0;
  virtual void DestroyIcon(IconHandle icon) = 0;
  // The icon drawn for a menu entry; 0 when it cannot be made.
  virtual BitmapHandle MakeMenuBitmap(IconHandle icon, int width, int height) = 0;
  virtual void DeleteBitmap(BitmapHandle bitmap) = 0;
};

class IconCache {
 public:
  // The loader must outlive the cache.
  explicit IconCache(IconLoader& loader) : loader_(loader) {}
  ~IconCache();
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;

  // Owned by the cache. A name that failed once stays 0 at that size.
  IconHandle GetIcon(const zm::String& name, int width, int height);
  // Owned by the cache; 0 without the icon, and then nothing is kept.
  BitmapHandle GetMenuBitmap(const zm::String& name, int width, int height);

 private:
  using Key = std::tuple<zm::String, int, int>;

  IconLoader& loader_;
  std::mutex lock_;
  std::map<Key, IconHandle> icons_;
  std::map<Key, BitmapHandle> bitmaps_;
};

// The sizes the views use: the notification-area icon and menu pictures, and
// the picture of a balloon.
constexpr int kSmallIconSize = 16;
constexpr int kLargeIconSize = 32;

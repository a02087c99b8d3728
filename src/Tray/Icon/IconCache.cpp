/*
 * Looks up icons and menu bitmaps by name, width and height, and asks the loader only on a miss;
 * the destructor gives the handles back to that loader.
 */
#include "Tray/Icon/IconCache.h"

IconCache::~IconCache() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& entry : icons_) {
    if (entry.second) loader_.DestroyIcon(entry.second);
  }
  for (const auto& entry : bitmaps_) {
    if (entry.second) loader_.DeleteBitmap(entry.second);
  }
}

IconHandle IconCache::GetIcon(const zm::String& name, int width, int height) {
  const Key key{name, width, height};
  const auto found = icons_.find(key);
  if (found != icons_.end()) return found->second;
  const IconHandle icon = loader_.LoadIcon(name, width, height);
  icons_.emplace(key, icon);
  return icon;
}

BitmapHandle IconCache::GetMenuBitmap(const zm::String& name, int width, int height) {
  const Key key{name, width, height};
  const auto found = bitmaps_.find(key);
  if (found != bitmaps_.end()) return found->second;
  const IconHandle icon = GetIcon(name, width, height);
  if (!icon) return 0;
  const BitmapHandle bitmap = loader_.MakeMenuBitmap(icon, width, height);
  // A failed bitmap is not stored, so the next call tries again, whereas a failed icon is answered
  // from icons_ as 0.
  if (bitmap) bitmaps_.emplace(key, bitmap);
  return bitmap;
}

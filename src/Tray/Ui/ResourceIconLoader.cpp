/*
 * Turns icon resources into pixbufs of an exact size and hands them out as integer handles, with 0
 * for no picture. LoadIcon takes the image that suits the wanted size from the resource, decodes
 * it and scales it where the size still differs. Each handle carries one reference, which
 * DestroyIcon or DeleteBitmap gives back.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "Platform/Resources/Resources.h"
#include "Base/Files/IconFile.h"
#include "Tray/Ui/NotificationArea.h"
#include "Tray/Ui/detail/Pixbufs.h"

namespace {

using zm::tray::detail::HandleOf;
using zm::tray::detail::PixbufOf;

// Decodes PNG or icon-file bytes.
GdkPixbuf* Decode(const std::string& image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data()), image.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns; this reference keeps the picture alive when the
    // loader is released below.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // GdkPixbuf warns when a loader is finalized without having been closed, so the failed path
    // closes it as well.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Takes over the caller's reference. A 32x32 pixbuf asked for at 32x32 comes back itself; a 48x48
// one is released and a new scaled one returned. Null passes through.
GdkPixbuf* AtSize(GdkPixbuf* pixbuf, int width, int height) {
  if (!pixbuf || (gdk_pixbuf_get_width(pixbuf) == width && gdk_pixbuf_get_height(pixbuf) == height)) return pixbuf;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  return scaled;
}

class ResourceIconLoader : public IconLoader {
 public:
  IconHandle LoadIcon(const zm::String& resourceName, int width, int height) override {
    const zm::platform::Resource resource = zm::platform::FindResource(resourceName.ToUtf8());
    std::string image;
    if (!resource || width <= 0 || height <= 0 ||
        !zm::utils::PickIconImage(resource.Text(), width, height, image)) {
      return 0;
    }
    return HandleOf(AtSize(Decode(image), width, height));
  }

  void DestroyIcon(IconHandle icon) override {
    if (GdkPixbuf* pixbuf = PixbufOf(icon)) g_object_unref(pixbuf);
  }

  // Menus draw the picture's own transparency over their background.
  BitmapHandle MakeMenuBitmap(IconHandle icon, int width, int height) override {
    GdkPixbuf* pixbuf = PixbufOf(icon);
    if (!pixbuf) return 0;
    // Scaling makes a new pixbuf even at an equal size, so the icon and its bitmap are released
    // independently.
    return HandleOf(gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR));
  }

  void DeleteBitmap(BitmapHandle bitmap) override { DestroyIcon(bitmap); }
};

}  // namespace

std::unique_ptr<IconLoader> CreateResourceIconLoader() { return std::make_unique<ResourceIconLoader>(); }

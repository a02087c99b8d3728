#pragma once
// Icon files (.ico) hold several images of one icon; a window or the tray
// shows the image nearest to the size it needs. The chosen image comes back in a
// form an image decoder reads by itself: PNG bytes as they are, a bitmap
// image wrapped as an icon file with that single image.

#include <string>

namespace zm::utils {

// False for bytes that are no icon file or whose images lie outside it.
// The nearest image minimises the summed difference of width and height;
// of equally near ones the larger, then the one with more bits per pixel.
bool PickIconImage(const std::string& iconFile, int width, int height, std::string& image);

}  // namespace zm::utils

#pragma once
// Install-mode slides: an HTML page installed beside the game that the
// launcher page shows in its carousel during a first installation. The
// slides are used only when the installed set is of this launcher's
// version; their relative references are rewritten to point into their
// own folder, which the page (served from the program's resources) reaches
// through "file://" addresses.

#include "Base/Text/String.h"

namespace impl {

// True when the slides may be shown. Resets the install-mode path to
// "unknown" when the working folder is too long or the installed version
// file is missing, unreadable or of another version.
bool checkInstallModeCompatibility();

}  // namespace impl

namespace zm::utils {

// The installed slides' version this launcher shows.
constexpr int kInstallSlidesVersion = 7;
// The longest working folder (in characters) with which slides are used.
constexpr std::size_t kInstallSlidesMaxWorkingDir = 198;

// The folder of the slides' page as an address the page can load from:
// "file://" and the path up to its last separator, "\" read as "/", every
// character outside letters, digits, "-._~/" percent-encoded from UTF-8.
String InstallSlidesBase(const String& slidesPagePath);

// Every src=", url( and href=" of the text gets the base and a "/" in
// front; in-page anchors (href="#") are left alone.
String RewriteInstallSlides(const String& text, const String& base);

// The slides' page at the path, read as UTF-8 and rewritten; the empty text
// (logged) when it cannot be read or is empty.
String LoadInstallSlides(const String& slidesPagePath);

}  // namespace zm::utils

#pragma once
// The slides of a first installation: the page's carousel shows them in
// place of the normal content once the page has loaded.

#include "Base/Text/String.h"

class InstallModeSlides {
 public:
  // The configured slides, when the install mode is on and the installed
  // set fits it.
  static void LoadConfigured();
  // The slides' page at path into the page's carousel.
  static void Load(const zm::String& path);
};

#pragma once
// The page host on the desktop: a GTK window holding a WebKitGTK view. The
// program's resources are served under the "res" scheme; the view never
// leaves them, and the page's form posts reach the launcher through a
// relay script that the page cannot see or imitate (see the .cpp).
// Only this folder includes GTK and WebKit.

#include <memory>

#include "Launcher/Page/PageHost.h"

struct WebKitPageHostOptions {
  // Off: form posts reach the launcher only through the scheme handler,
  // which sees one of two posts made in one go (tests of that path).
  bool relaySubmits = true;
};

// Starts the toolkit on first use; null (logged) when no display can be
// opened.
std::unique_ptr<IPageHost> CreateWebKitPageHost(const WebKitPageHostOptions& options = WebKitPageHostOptions());

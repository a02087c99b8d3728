#pragma once
// The name of the launcher's desktop entry (resources/desktop/<id>.desktop,
// installed to share/applications). The desktop ties the launcher's window
// to the entry by the window's application id, and docks key the
// launcher-entry signal by it, so the three must agree.

constexpr char kLauncherDesktopId[] = "sorvo-launcher";

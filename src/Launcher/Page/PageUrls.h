#pragma once
// Addresses of the launcher's page. The page is served from the program's
// own resources under the "res" scheme; its command form posts to the
// relative action "tarrow_launcher:", which resolves against the page's own
// address, so a command arrives as "res://<program>/.../tarrow_launcher:".

#include "Base/Text/String.h"

namespace zm::utils {

// "res://" exactly, letter case included: the own pages.
bool IsOwnPageUrl(const String& url);
// "about:blank" exactly.
bool IsBlankPageUrl(const String& url);
// The last path segment of an own page's address (query and fragment
// dropped), which a command form's post names; empty for other addresses.
String OwnPageLastSegment(const String& url);
// "res://<program>/htm/sorvo/html/localized/<html folder>" for the page.
String MakeLauncherPageUrl(const String& programFile, const String& htmlFolder);

}  // namespace zm::utils

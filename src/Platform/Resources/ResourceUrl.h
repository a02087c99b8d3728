#pragma once
// The "res:" addresses of the programs' own resources, as the page and the
// localisation tables name them: "res://<module>/<type>/<name>" with the
// resource type "htm", or "res://<module>/<name>" (HTML is the default type).
// The module is the program's file name; there is one set of resources per
// program, so only the name counts.

#include <string>

#include "Platform/Resources/Resources.h"

namespace zm::platform {

// "res://SorvoLauncher/htm/global/data/localized/launcher_res.xml" gives
// "global/data/localized/launcher_res.xml". Query and fragment are dropped.
// False for another scheme or an address without a name.
bool ResourceNameFromUrl(const std::string& url, std::string& name);

// The resource the address names; empty when there is none.
Resource FindResourceByUrl(const std::string& url);

}  // namespace zm::platform

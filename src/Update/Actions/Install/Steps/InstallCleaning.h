#pragma once
// The cleaning step of an installation: the game files a patch's service
// file lists are deleted, then the service file itself. Every listed name
// was validated when the service file was read, and reaches the game
// folder through the no-links helper.

#include "Base/Files/ServiceXml.h"
#include "Base/Text/String.h"
#include "Update/Actions/Install/Steps/StepReporting.h"

namespace install {

// A file that cannot be deleted is logged and left; true always.
bool MakeCleaning(const zm::ServiceXml& service, const zm::String& gameFolder, StepReporting& reporting);
void RemoveServiceFile(const zm::ServiceXml& service);

}  // namespace install

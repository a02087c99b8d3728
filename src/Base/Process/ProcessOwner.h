#pragma once
// Whether this process may run tray operations: it runs as the user of its
// log-on session (an unreadable name counts as a match).

#include "Base/Text/String.h"

// False with "Process owner (<process user>) differs from session owner
// (<session user>)." in reason when both names are known and differ.
bool CheckProcessOwner(zm::String* reason = nullptr);

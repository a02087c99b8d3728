#pragma once
// Orders or cancels the integrity check of one part through the option
// words of the configuration.

#include "Base/Text/String.h"

// Nothing for a part whose checks the selected chain does not support.
// add inserts "integrity_<part>", otherwise it is removed; save writes the
// configuration file. An added check counts as an automatic one for the
// statistics (a user's command marks it manual afterwards). Raises what
// the save raises.
void SetPartIntegrityOption(const zm::String& part, bool add, bool save);

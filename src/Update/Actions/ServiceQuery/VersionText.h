#pragma once
// Version texts of the update service: the short form "12.345" that older
// answers and configurations carry, its long dotted form, and the ways of
// writing an unknown version.

#include "Base/Text/String.h"

// "12.345" -> "0.1.2.0.345": two digits (the first not 0), a point and one
// or more digits; any other text comes back unchanged. The target is not
// looked at.
zm::String ExpandVersionText(const zm::String& target, const zm::String& version);
// "unknown" for any text that begins with "0.unknown" (any case).
zm::String NormalizeVersionText(const zm::String& version);

#pragma once
// The launcher's localised texts: the text of a key in the configured
// language, English as fallback.

#include "Base/Text/String.h"

zm::String LauncherText(const wchar_t* key);

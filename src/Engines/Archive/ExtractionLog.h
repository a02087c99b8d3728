#pragma once
// The log line every consistency check of the extraction engine writes.
// How log lines name an archive's volumes is zm::archive::DescribeVolumes
// (Base/Log/VolumeDescription.h).

#include "Base/Text/String.h"

namespace zm::archive {

// "Internal extraction error: <text>" as a warning.
void LogInternalError(const String& text);

}  // namespace zm::archive

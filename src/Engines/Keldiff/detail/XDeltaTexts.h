#pragma once
// What the xdelta3 front end prints: its message function and the version,
// help and configuration texts.

namespace keldiff::detail {

// A message to standard error, cut to 999 characters as the front end's
// 1000-byte buffer does.
void XDeltaPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

void PrintXDeltaVersion();
// The version banner followed by the help text.
void PrintXDeltaUsage();
// The version banner followed by this build's configuration.
void PrintXDeltaConfig();

}  // namespace keldiff::detail

#pragma once
// Keys of the configuration file that the launcher and the tray updater read
// alike, each function one group in the file's order. root is the document
// node; path names the file in warnings and log lines.

#include "Base/Text/String.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/Config/LauncherInfo.h"

namespace zm::utils {

// A list in the configuration is split at any of these.
inline constexpr wchar_t kConfigListSeparators[] = L" \\/|.:,;";

// The settings both programs read first, one rule each: transport,
// concurrency (max_concurrency sets both drives, then each drive's own key),
// seeding, ports, the speed limit (then its log line), window scaling,
// connections, the automatic update type and its display. A missing key or a
// value out of its range keeps the field; text that is no integer is logged.
// window_scaling is the exception: out of 0..5 or no integer it becomes 1
// (100%), as the launcher has always read it.
void ReadTransferAndDisplayKeys(const xml::Node& root, const String& path, LauncherInfo::Data& data);

// The install, check and first-check periods (then the settings' log line),
// the two idle-close periods and the postpone delays. Keys found are
// remembered as present.
void ReadAutoUpdateKeys(const xml::Node& root, const String& path, LauncherInfo::Data& data);

// install_mode_enabled; without it a known install mode counts as enabled,
// which is logged.
void ReadInstallModeEnabled(const xml::Node& root, const String& path, LauncherInfo::Data& data);

// supported_langs, else supported_content_langs: the codes in order, each
// once; an empty list keeps the previous one.
void ReadSupportedLangs(const xml::Node& root, const String& path, LauncherInfo::Data& data);

}  // namespace zm::utils

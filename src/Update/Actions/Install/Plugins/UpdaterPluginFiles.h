#pragma once
// The updater plug-in files of a game part in a folder: regular files (never
// links) named after "zm_*_<part>_patch.dll" as this platform maps it
// ("zm_*_<part>_patch.so"), compared with case.

#include <map>

#include "Base/Text/String.h"

// The file name matches the part's plug-in pattern.
bool IsUpdaterPluginName(const zm::String& name, const zm::String& partName);

// Full path -> file name of every plug-in file at the top of the folder, in
// plain code-unit order; empty when the folder cannot be listed.
std::map<zm::String, zm::String> FindUpdaterPlugins(const zm::String& folder, const zm::String& partName);

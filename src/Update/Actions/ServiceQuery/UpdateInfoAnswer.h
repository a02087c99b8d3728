#pragma once
// The update service's XML answer read into patch information.

#include <optional>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Base/Xml/XmlDocument.h"
#include "Content/PatchInfo.h"

// The file entries of one section ("/patch/content" or "/patch/preload"),
// numbered from 0 in document order; none when the section is absent.
// Throws zm::UsrException for an entry that breaks a rule of the answer, a
// file name that would leave the update folder included.
std::vector<zm::PatchInfo::VolumePtr> ParseFilesToLoad(const zm::String& path, const zm::xml::Document& document,
                                                       bool privatePeerToPeer);

// The patch information of an acceptable answer; none otherwise, after one
// error line in the log. Never throws for a bad answer. expandVersions
// turns short version texts into their long form.
std::optional<zm::PatchInfo> ParseUpdateInfo(const zm::String& text, bool expandVersions);
// The same for the answer's bytes as they came (UTF-8), read without
// widening them first.
std::optional<zm::PatchInfo> ParseUpdateInfo(const std::string& body, bool expandVersions);

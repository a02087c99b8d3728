#pragma once
// The local copy of a part's last accepted update-service answer:
// "update.xml" in the part's work folder, UTF-8 without a byte-order mark;
// the folder made ready, the copy written, read, and judged for what it
// means for the next request.

#include <cstdint>
#include <optional>
#include <string>

#include "Base/Text/String.h"
#include "Content/PatchInfo.h"
#include "Update/Actions/ServiceQuery/UpdateInfoError.h"

zm::String GetLocalUpdateXmlPath(const zm::String& part);
// Creates the part's work folder and tries access to it; the file error (no
// retry) when that fails.
std::optional<UpdateInfoError> PreparePartWorkFolder(const zm::String& part);
// Replaces the copy with the answer's bytes; the disk-full or file error (no
// retry) when that fails.
std::optional<UpdateInfoError> SaveLocalUpdateXml(const zm::String& part, const std::string& body);
// The copy's text; empty when it cannot be read (a byte-order mark alone is
// empty too).
zm::String ReadLocalUpdateXml(const zm::String& part);
bool HasLocalUpdateXml(const zm::String& part);
// The first part of the selected chain, in chain order, that has a copy.
std::optional<zm::String> FindPartWithLocalUpdateXml();

// What an earlier "update.xml" of a part means for this request.
enum LocalUpdateXmlVerdict : std::int32_t {
  // Not usable as it is: ask the service.
  VERDICT_ASK = 0,
  // Relevant and fully unpacked: use it, ask only for the dynamic content.
  VERDICT_USE_LOCAL = 1,
  // Irrelevant: empty the part's work folder, then ask.
  VERDICT_CLEAN = 2,
  // Ask, then compare the new answer with it.
  VERDICT_COMPARE = 3,
};

// Reads and judges the part's copy against the installed version. A copy
// to use is registered and lands in info; one to compare with the new
// answer lands in previous.
LocalUpdateXmlVerdict JudgeLocalUpdateXml(const zm::String& part, zm::PatchInfo& info,
                                          std::optional<zm::PatchInfo>& previous);

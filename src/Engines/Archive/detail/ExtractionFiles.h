#pragma once
// Every change the extraction makes on disk goes through here. Names are
// relative to a root folder the engine chose (the destination, the
// temporary folder, the working folder) and were validated as relative
// names; they reach the file system without traversing a link, so neither
// an archive nor a link already on disk can send a write elsewhere.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SystemError.h"

namespace zm::archive::detail {

// Something (a link included) is at the name.
bool ExtractionPathExists(const String& root, const String& relative);

// The folder and its missing parents; raises zm::Exception.
void CreateExtractionFolders(const String& root, const String& relative);

// Deletes a file or a folder tree with retries; nothing when missing;
// raises zm::Exception (zm::SysException for system errors).
void KillExtractionPath(const String& root, const String& relative);

// A new empty file for writing, replacing a file of that name. False with
// the reason on failure.
bool CreateExtractionFile(const String& root, const String& relative, platform::FileDescriptor& file,
                          platform::SystemError& error);

// Moves a file onto a target, replacing it, with retries; raises
// zm::Exception (zm::SysException for system errors).
void MoveExtractionFile(const String& fromRoot, const String& fromRelative, const String& toRoot,
                        const String& toRelative);

// Sets the permission bits of a file; false when that failed.
bool SetExtractionFileMode(const String& root, const String& relative, std::uint32_t mode);

}  // namespace zm::archive::detail

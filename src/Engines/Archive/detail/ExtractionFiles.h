#pragma once
// Every change the extraction makes on disk goes through here. Names are
// relative to a root folder the engine chose (the destination, the
// temporary folder, the working folder) and are validated relative names;
// they reach the file system through the no-links helper of the base
// library, so neither an archive nor a link already on disk can send a
// write, a move or a delete elsewhere.
//
// Each operation is one attempt: the retries of the Windows design wait
// for other programs to let go of a file, which cannot block a delete or a
// rename here.

#include <cstdint>

#include "Base/Files/MoveBeneath.h"
#include "Base/Text/String.h"
#include "Platform/Files/FileDescriptor.h"
#include "Platform/Errors/SystemError.h"

namespace zm::archive::detail {

// Something (a link included) is at the name, or the name cannot be looked
// at (a link on the way): the delete that follows tells why.
bool ExtractionPathExists(const String& root, const String& relative);

// The root when it is missing, then the folder and its missing parents
// beneath it (none for an empty name); raises zm::Exception.
void CreateExtractionFolders(const String& root, const String& relative);

// Deletes a file, a link (not its target) or a folder tree; nothing when
// missing. Raises zm::SysException.
void KillExtractionPath(const String& root, const String& relative);

// A new empty file for writing, replacing a file or link of that name.
// False with the reason on failure.
bool CreateExtractionFile(const String& root, const String& relative, platform::FileDescriptor& file,
                          platform::SystemError& error);

// Moves a file onto a target whose folder exists, replacing a file or link
// there; a copy when the two lie on different file systems. Raises
// zm::SysException.
void MoveExtractionFile(const String& fromRoot, const String& fromRelative, const String& toRoot,
                        const String& toRelative);

// Sets the permission bits of a file; false when that failed.
bool SetExtractionFileMode(const String& root, const String& relative, std::uint32_t mode);

using utils::CommonFolder;

}  // namespace zm::archive::detail

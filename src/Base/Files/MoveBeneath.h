#pragma once
// Moving or copying a file from one folder tree of ours to another when its
// names come from outside (an archive entry, a patch file): both ends are
// reached through the no-links helper (BeneathRoot.h), so neither the source
// nor the target is ever reached through a symbolic link.

#include "Base/Text/String.h"

namespace zm::utils {

// The deepest folder that holds both paths (lexically, "/" separators),
// and each path relative to it.
String CommonFolder(const String& first, const String& second, String& firstRelative, String& secondRelative);

// Moves fromRoot/fromRelative onto toRoot/toRelative, whose folder exists,
// replacing a file or link there; a copy when the two lie on different
// file systems (a failed copy leaves nothing at the target). One attempt;
// raises zm::SysException.
void MoveBeneath(const String& fromRoot, const String& fromRelative, const String& toRoot, const String& toRelative);

// Copies fromRoot/fromRelative onto toRoot/toRelative, whose folder exists,
// replacing a file or link there; a failed copy leaves nothing at the
// target. One attempt; raises zm::SysException.
void CopyBeneath(const String& fromRoot, const String& fromRelative, const String& toRoot, const String& toRelative);

}  // namespace zm::utils

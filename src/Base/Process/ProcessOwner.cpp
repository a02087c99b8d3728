/*
 * Compares the two cached user names and words the mismatch for the caller.
 */
#include "Base/Process/ProcessOwner.h"

#include "Base/Process/ProcessIdentity.h"

bool CheckProcessOwner(zm::String* reason) {
  ProcessIdentity& identity = ProcessIdentity::Instance();
  const zm::String session = identity.GetSessionUser();
  const zm::String process = identity.GetProcessUser();
  if (session.empty() || process.empty() || session == process) return true;
  // Written only on a mismatch; on a match the caller's text stays as it was.
  if (reason) {
    *reason = zm::String::Format(L"Process owner (%s) differs from session owner (%s).", process, session);
  }
  return false;
}

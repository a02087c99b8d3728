#include "Launcher/OpenPortsJob.h"

#include <cstdio>

#include "Base/Errors/ErrorText.h"
#include "Platform/WindowsErrors.h"

zm::utils::TerminationCode RunOpenPortsJob() {
  zm::utils::TerminationCode result;
  result.Init(zm::utils::CM_OPEN_PORTS, zm::utils::CR_OPERATION_FINISHED);
  // The firewall facade is not part of this build yet: binding fails, as on
  // a system without a firewall service, with the class of any other error.
  const zm::String line = zm::utils::FormatErrorCode(L"Firewall binding failed", zm::win32::E_NOTIMPL);
  std::printf("%s\n", line.ToUtf8().c_str());
  std::fflush(stdout);
  result.SetResult(5);
  return result;
}

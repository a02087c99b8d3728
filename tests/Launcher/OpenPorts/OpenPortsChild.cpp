// The launcher's open-ports mode on its own: "<folder>/SorvoLauncher
// -openports" runs the job with the console sink and ends with its word.
// ZMTEST_FIREWALL_FAULT="<call number> <code in hex>" makes one firewall
// call fail. The host's firewall is reached as the launcher reaches it: the
// system bus of $DBUS_SYSTEM_BUS_ADDRESS and ufw's settings under
// $VELMORA_FIREWALL_CONFIG_ROOT.

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Files/LauncherPaths.h"
#include "Base/Text/String.h"
#include "Launcher/OpenPorts/OpenPorts.h"
#include "Platform/Processes/ExitWord.h"
#include "Platform/Firewall/FirewallFaults.h"
#include "Platform/Processes/ProcessImage.h"

int main(int argc, char** argv) {
  zm::platform::PrepareExitChannel();
  if (argc != 2 || std::strcmp(argv[1], "-openports") != 0) return 99;
  std::string self;
  if (!zm::platform::ExecutablePath(0, self)) return 98;
  const zm::String folder(self.substr(0, self.rfind('/')).c_str());
  zm::utils::LauncherPaths::Instance().Init(folder.c_str(), L"SorvoLauncher.exe");
  if (const char* fault = std::getenv("ZMTEST_FIREWALL_FAULT")) {
    char* end = nullptr;
    const long call = std::strtol(fault, &end, 10);
    const auto code = static_cast<std::int32_t>(std::strtoul(end, nullptr, 16));
    zm::platform::firewall::InjectFault(static_cast<zm::platform::firewall::Call>(call), code);
  }
  const zm::utils::TerminationCode word =
      OpenPorts::Execute(OpenPorts::MakeConsoleSink(), OpenPorts::MakeConsoleSink());
  zm::platform::ExitProcess(word.GetCode());
}

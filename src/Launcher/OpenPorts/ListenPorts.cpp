#include "Launcher/OpenPorts/ListenPorts.h"

#include <algorithm>

#include "Content/Config/LauncherInfo.h"

zm::platform::firewall::PortRange ListenPortsFrom(std::int32_t first) {
  zm::platform::firewall::PortRange ports;
  if (first <= 0 || first > 65535) return ports;
  ports.first = static_cast<std::uint16_t>(first);
  ports.last = static_cast<std::uint16_t>(std::min(first + kListenPortRetries, 65535));
  return ports;
}

std::int32_t ReadConfiguredFirstPort(const zm::String& configurationFile) {
  zm::utils::LauncherInfo configuration;
  configuration.SetDefaults();
  try {
    configuration.LoadFromFile(configurationFile);
  } catch (...) {
    // A file that cannot be read as a configuration leaves the defaults, as
    // the launcher itself would start with them.
  }
  return configuration.settings.GetTorrentPortsBegin();
}

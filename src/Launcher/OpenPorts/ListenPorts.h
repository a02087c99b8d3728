#pragma once
// The ports the launcher's torrent session may listen on: the configured
// first port and the ones the session's library tries after it when a port
// is taken. The open-ports mode loads no configuration, so the first port is
// read from the configuration file itself.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/Firewall/HostFirewall.h"

// How many further ports the torrent library tries when one is taken (its
// own default, which the session keeps).
constexpr int kListenPortRetries = 10;

// The range that starts at first; port 0 (any free port) gives no range.
zm::platform::firewall::PortRange ListenPortsFrom(std::int32_t first);

// torrent_ports_begin of the configuration file, with the launcher's
// default when the file or the key is missing.
std::int32_t ReadConfiguredFirstPort(const zm::String& configurationFile);

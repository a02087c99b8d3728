#pragma once
// Which packet filters the kernel has loaded, as far as a user without
// rights can see: the filter modules present under /sys/module, and the
// legacy table lists of /proc/net where they can be read. A filter built
// into the kernel whose tables cannot be read stays unseen.
// $VELMORA_PACKET_FILTER_ROOT (tests) stands for "/" here.

#include <string>
#include <vector>

namespace zm::platform::firewall {

constexpr const char* kPacketFilterRootVariable = "VELMORA_PACKET_FILTER_ROOT";

std::vector<std::string> LoadedPacketFilters();

}  // namespace zm::platform::firewall

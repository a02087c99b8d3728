#pragma once
// Where the torrent session listens and what it may start on the network.
// The launcher uses the production profile; tests and benchmarks keep the
// session on loopback with every discovery service off, whatever mode the
// session is started in.

#include <optional>
#include <string>
#include <vector>

namespace zm::ptp {

struct NetworkProfile {
  // Addresses to listen on ("0.0.0.0", "[::]", "127.0.0.1").
  std::vector<std::string> listenAddresses{"0.0.0.0", "[::]"};
  // When set, the port to listen on instead of the one Init is given
  // (0: any free port).
  std::optional<int> fixedPort;
  // DHT, local service discovery, UPnP and NAT-PMP may run in normal mode.
  bool discoveryServices = true;
  // Refuse web seeds on private addresses whose URL has a query.
  bool ssrfMitigation = true;
  // The library's tick in milliseconds (0 keeps its default): how often
  // bandwidth is dealt out, so tests of rate limits shorten it.
  int tickIntervalMs = 0;

  static NetworkProfile Production() { return NetworkProfile(); }

  // 127.0.0.1 on any free port, nothing started on the network.
  static NetworkProfile Loopback(bool ssrfMitigation = true) {
    NetworkProfile profile;
    profile.listenAddresses = {"127.0.0.1"};
    profile.fixedPort = 0;
    profile.discoveryServices = false;
    profile.ssrfMitigation = ssrfMitigation;
    profile.tickIntervalMs = 50;
    return profile;
  }
};

}  // namespace zm::ptp

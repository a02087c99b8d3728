#pragma once
// The library settings of the launcher's torrent session, for the network
// profile and the mode it is started in.

#include <libtorrent/ip_filter.hpp>
#include <libtorrent/settings_pack.hpp>

#include <string>

#include "Engines/Torrent/NetworkProfile.h"

namespace zm::ptp::detail {

struct SessionOptions {
  NetworkProfile profile;
  int listenPort = 0;
  bool forbidUpload = false;
  int connectionsLimit = 200;
};

// Every setting the session is started with; the same pack applied to a
// running session puts it into the given mode.
lt::settings_pack BuildSessionSettings(const SessionOptions& options);

// "a:p,b:p" for the profile's addresses.
std::string ListenInterfaces(const NetworkProfile& profile, int listenPort);

// Puts every peer, local ones too, into the global peer class, so that the
// session's rate limit and unchoke slots apply to peers on the LAN and on
// loopback as well.
lt::ip_filter AllPeersGlobalFilter();

}  // namespace zm::ptp::detail

#pragma once
// Library alerts belong to the session and die at its next pop; this copies
// what the callers need of one into our own event value.

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>

#include <boost/system/error_code.hpp>

#include <cstdint>

#include "Engines/Torrent/TorrentTypes.h"

namespace zm::ptp::detail {

// torrentId: our id of the alert's torrent, kNoTorrent when it has none.
TorrentEvent ToTorrentEvent(const lt::alert& alert, std::int32_t torrentId);

// Errors of the operating system in the Windows vocabulary the rest of the
// system speaks (system category); the library's own errors as they are.
boost::system::error_code ToSystemVocabulary(const lt::error_code& error);

}  // namespace zm::ptp::detail

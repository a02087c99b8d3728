#pragma once
// Factories of the extensions the launcher's session installs: web-URL
// fixing and per-peer accounting on every torrent, and, registered once per
// library session, the forbid-upload guard and the library's peer exchange
// and smart-ban extensions, each made only for torrents added in the mode
// that wants it.

#include <libtorrent/client_data.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <memory>

namespace zm::ptp {

// Web and HTTP seed connections request their URL without its query.
std::shared_ptr<lt::torrent_plugin> CreateFixWebUrlsPlugin(lt::torrent_handle const&, lt::client_data_t);

// The mode of the torrents added from now on.
void SetForbidUploadMode(bool forbid);
bool IsForbidUploadMode();

// In forbid-upload mode: remote peers' interest and requests are ignored, so
// nothing is ever sent to them. Null in normal mode.
std::shared_ptr<lt::torrent_plugin> CreateTorrentForbidUploadPlugin(lt::torrent_handle const&, lt::client_data_t);
// The library's peer exchange and smart-ban extensions, in normal mode only.
std::shared_ptr<lt::torrent_plugin> CreateNormalModePexPlugin(lt::torrent_handle const&, lt::client_data_t);
std::shared_ptr<lt::torrent_plugin> CreateNormalModeSmartBanPlugin(lt::torrent_handle const&, lt::client_data_t);

}  // namespace zm::ptp

namespace stats {

// Per-peer transfer accounting of every connection of the torrent.
std::shared_ptr<lt::torrent_plugin> CreateTorrentPlugin(lt::torrent_handle const&, lt::client_data_t);

}  // namespace stats

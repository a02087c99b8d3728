#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_request.hpp>

#include <atomic>

#include "Engines/Torrent/detail/Plugins.h"

namespace zm::ptp {
namespace {

std::atomic<bool> forbidUploadMode{false};

// The library cannot be told here that a remote peer only uploads, and
// peers on the LAN would be unchoked whatever the slots say; ignoring their
// interest and their requests keeps every block at home even then.
class zmPeerForbidUploadPlugin : public lt::peer_plugin {
 public:
  bool on_interested() override { return true; }
  bool on_request(lt::peer_request const&) override { return true; }
};

class zmTorrentForbidUploadPlugin : public lt::torrent_plugin {
 public:
  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& connection) override {
    if (connection.type() != lt::connection_type::bittorrent) return nullptr;
    return std::make_shared<zmPeerForbidUploadPlugin>();
  }
};

}  // namespace

void SetForbidUploadMode(bool forbid) { forbidUploadMode.store(forbid); }
bool IsForbidUploadMode() { return forbidUploadMode.load(); }

std::shared_ptr<lt::torrent_plugin> CreateTorrentForbidUploadPlugin(lt::torrent_handle const&, lt::client_data_t) {
  if (!IsForbidUploadMode()) return nullptr;
  return std::make_shared<zmTorrentForbidUploadPlugin>();
}

std::shared_ptr<lt::torrent_plugin> CreateNormalModePexPlugin(lt::torrent_handle const& torrent,
                                                              lt::client_data_t data) {
  if (IsForbidUploadMode()) return nullptr;
  return lt::create_ut_pex_plugin(torrent, data);
}

std::shared_ptr<lt::torrent_plugin> CreateNormalModeSmartBanPlugin(lt::torrent_handle const& torrent,
                                                                   lt::client_data_t data) {
  if (IsForbidUploadMode()) return nullptr;
  return lt::create_smart_ban_plugin(torrent, data);
}

}  // namespace zm::ptp

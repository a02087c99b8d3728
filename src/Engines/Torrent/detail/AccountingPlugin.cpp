// The statistics of a connection come from the library's internal
// connection object (payload and overhead totals); the loopback swarm tests
// pin this down.

#include <libtorrent/peer_connection.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>

#include <algorithm>

#include "Engines/Torrent/PeerTransferAccount.h"
#include "Engines/Torrent/detail/Plugins.h"

namespace stats {
namespace {

std::string EndpointText(const lt::tcp::endpoint& endpoint) {
  const lt::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

class TorrentPlugin : public lt::torrent_plugin {
 public:
  class PeerPlugin;

  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& connection) override;
};

// The library owns the plug-in and destroys it inside the connection's own
// destruction, when the connection can no longer be read; the final figures
// are therefore taken when the connection ends.
class TorrentPlugin::PeerPlugin : public lt::peer_plugin, public PeerConnectionView {
 public:
  explicit PeerPlugin(lt::peer_connection_handle connection) : connection_(std::move(connection)) {}

  bool on_unchoke() override {
    account_.OnUnchoke(*this);
    return false;
  }
  void on_piece_pass(lt::piece_index_t) override { account_.OnPiecePass(*this); }
  void on_piece_failed(lt::piece_index_t) override { account_.OnPieceFailed(); }
  void on_disconnect(lt::error_code const&) override { account_.OnDisconnect(*this); }

  bool ReadFigures(std::int64_t& payload, std::int64_t& total) const override {
    const std::shared_ptr<lt::peer_connection> native = connection_.native_handle();
    if (!native) return false;
    const lt::stat& figures = native->statistics();
    payload = figures.total_payload_download();
    total = figures.total_download();
    return true;
  }

  bool ReadIdentity(PeerIdentity& peer) const override {
    const std::shared_ptr<lt::peer_connection> native = connection_.native_handle();
    if (!native) return false;
    lt::peer_info info;
    connection_.get_peer_info(info);
    std::copy(info.pid.begin(), info.pid.end(), peer.peerId.begin());
    peer.webSeed = connection_.type() != lt::connection_type::bittorrent;
    peer.sourceBits = static_cast<std::uint32_t>(info.source);
    peer.endpoint = EndpointText(info.ip);
    return true;
  }

 private:
  lt::peer_connection_handle connection_;
  PeerTransferAccount account_;
};

std::shared_ptr<lt::peer_plugin> TorrentPlugin::new_connection(lt::peer_connection_handle const& connection) {
  return std::make_shared<PeerPlugin>(connection);
}

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateTorrentPlugin(lt::torrent_handle const&, lt::client_data_t) {
  return std::make_shared<TorrentPlugin>();
}

}  // namespace stats
